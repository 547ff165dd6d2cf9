/*
 * Each entry is a single constexpr string that translate() in Texts.cpp cuts at '|', returning the
 * part at the current language index, or the first part when the entry has fewer parts. Because
 * the cut is by position, a '|' can never appear inside a text. A part out of order shows up in
 * the wrong language without any error. A further language needs a part at the same position in
 * every entry, plus matching kLanguageCount and prefixes in Texts.cpp.
 */
#pragma once

// Every text the interfaces show, in seven languages joined by '|': English,
// French, Spanish, German, Italian, Dutch, Portuguese. A trailing blank is part
// of the text (a file name or a number follows it). Shown through translate().

namespace Quillmoran {

// Main window and its timers.
inline constexpr const char* TXT_PLAY =
    "Play|Jouer|Jugar|Spielen|Gioca|Spelen|Jogar";
// The Dutch part uses the one-character ellipsis where the others use three dots; cutToColumns
// counts it as one column, because its two continuation bytes are skipped.
inline constexpr const char* TXT_OPTIONS_BUTTON =
    "Options...|Options...|Opciones...|Optionen...|Opzioni...|Opties…|Opções...";
// The Italian and Dutch parts end with the same one-character ellipsis, which takes three bytes
// but one column on a terminal.
inline constexpr const char* TXT_PLEASE_WAIT =
    "Please wait...|Patience...|Espere por favor...|Bitte warten...|Attendere prego…|Even wachten aub…|Aguarde...";

// Status line.
inline constexpr const char* TXT_UPDATING_GAME =
    "Updating game...|Mise à jour du jeu en cours...|Actualizando el juego...|Das Spiel wird derzeit aktualisiert...|Aggiornamento del gioco in corso…|Spel aan het updaten…|Atualizando o jogo...";
// Status entries are written by the text interface as whole lines, through translate, when their
// status event arrives.
inline constexpr const char* TXT_UPDATING_APPLICATION =
    "Updating application...|Mise à jour de l'application en cours...|Actualizando la aplicación...|Die Anwendung wird derzeit aktualisiert…|Aggiornamento dell'applicazione in corso…|Applicatie aan het updaten…|Atualizando o programa...";
inline constexpr const char* TXT_UPDATE_COMPLETE =
    "Update complete|Mise à jour terminée|Actualización terminada|Update beendet|Aggiornamento completato|Update voltooid|Atualização completa";

// Log area.
inline constexpr const char* TXT_DOWNLOADING =
    "Downloading |Téléchargement de |Descargar |Download von |Download|Aan het downloaden|Baixando";
// When installing starts, the text interface writes this over the pending progress line on a
// terminal. In a file or a pipe it comes as a new line, and only when a download had begun.
inline constexpr const char* TXT_FILE_DOWNLOADED =
    "File downloaded|Fichier téléchargé|Archivo descargado|Heruntergeladene Dateien|File scaricato|Bestand gedownload|Arquivo baixado";
inline constexpr const char* TXT_INSTALLING =
    "Installing |Installation de |Instalar |Installation von |Installazione|Aan het installeren|Instalando";
// The text interface writes this as a line, then opens a progress line holding the placeholder
// text, the same way as for a game file.
inline constexpr const char* TXT_DOWNLOADING_NEW_VERSION =
    "Downloading new version...|Téléchargement de la nouvelle version de l'application...|Descargando la nueva versión de la aplicación...|Download der neuesten Version der Anwendung|Download della nuova versione in corso...|Nieuwe versie aan het downloaden…|Baixando a nova versão…";
// Written as a plain line by the text interface on EVENT_STATUS_RESTARTING.
inline constexpr const char* TXT_RESTARTING =
    "Restarting application...|Redémarrage de l'application...|Reiniciando la aplicación...|Neustart der Anwendung...|Riavvio dell'applicazione...|Applicatie aan het restarten…|Reiniciando o jogo…";
// Every part ends with a blank, so whatever is appended after it stays separated in each of the
// seven languages.
inline constexpr const char* TXT_DOWNLOAD_SPEED =
    "Current download speed: |Vitesse de telechargement : |Velocidad de descarga: |Downloadgeschwindigkeit: |Velocità di download: |Huidige download snelheid: |Velocidade atual de download: ";

// Notices and the network question.
inline constexpr const char* TXT_OPTIONS_CAPTION =
    "Options of Harrowfell update manager|Options du composant de mise-à-jour de Harrowfell|Opciones del actualizador de Harrowfell|Optionen von Harrowfell Anwendung|Opzioni di Harrowfell Updater|Opties van Harrowfell update beheer programma|Opções de atualização de Harrowfell";
// Only asked when standard input is a terminal; the text interface reads the answer with isYes,
// which takes "yes" and its first letter in each of these languages.
inline constexpr const char* TXT_DEFINE_NETWORK =
    "Do you want to define your network settings ?|Voulez-vous essayer de définir vos paramètres réseau ?|¿Quieres definir tu configuración de red?|Sollen die Netzwerkeinstellungen geöffnet werden?|Vuoi definire i tuoi parametri di rete?|Wil je je network instellingen veranderen?|Você quer definir suas configurações de rede?";
// Written by the text interface to standard error, after the caption, in place of the network
// question when standard input is not a terminal. The question is then answered No.
inline constexpr const char* TXT_NO_INTERNET =
    "The application is unable access the Internet.|L'application n'arrive pas à accéder à Internet.|La aplicación no puede conectarse a internet.|Die Anwendung kann keine Internetverbindung aufbauen.|L'applicazione non può connettersi a Internet.|De applicatie kan het internet niet bereiken.|O programa não conseguiu acessar a Internet.";
// Notices go to standard error, after "Harrowfell: ", in the text interface and are acknowledged
// at once, without waiting for a key.
inline constexpr const char* TXT_NEW_VERSION_UNAVAILABLE =
    "A new version of this update manager is available but cannot be downloaded.|Une nouvelle version de ce composant de mise-à-jour est disponible mais n'a pas pu être téléchargée.|Una nueva versión del actualizador está disponible pero no pudo ser descargada.|Eine neue Version der Anwendung existiert, konnte jedoch nicht heruntergeladen werden.|Una nuova versione di questo Updater è disponibile, ma non può essere scaricata.|Er is een nieuwe versie van dit update beheer programma beschikbaar. Het kan niet worden gedownload op het moment.|Uma nova versão da atualização está disponível mas não pôde ser baixada.";
// Shown as one line on standard error. A long text is never cut there: only the transient progress
// line is fitted to the terminal width.
inline constexpr const char* TXT_FILE_CORRUPTED =
    "One of the downloaded files is corrupted. The update has been aborted.|Un des fichiers téléchargé est inutilisable, mise-à-jour interrompue.|Un archivo descargado es inútil, actualización interrumpida.|Eine der heruntergeladenen Dateien ist beschädigt, Update unterbrochen.|Uno dei file scaricati è inutilizzabile. L'aggiornamento è stato interrotto.|Een van de gedownloade bestanden is corrupt. De update is afgebroken.|Um dos arquivos baixados está corrompido. A atualização foi interrompida.";
// In the text interface this notice is acknowledged as soon as it is printed, so nothing waits for
// the OK it mentions.
inline constexpr const char* TXT_NEEDS_RESTART =
    "Harrowfell needs to restart. Click OK and wait a few minutes. The Restart process is automatic.|Harrowfell doit redémarrer ! Cliquez sur OK puis patientez quelques instants, la suite est automatique.|¡Harrowfell tiene que reiniciarse! Haz clic en OK y luego espera unos instantes, el resto es automático.|Harrowfell muss erneut gestartet werden! Bitte auf OK klicken und einige Augenblicke warten, der Rest erfolgt automatisch.|Harrowfell deve esser riavviato ! Clicca OK e aspetta qualche istante, il riavvio è automatico.|Harrowfell moet opnieuw gestart worden. Klik op OK en wacht een aantal minuten. Het proces is wordt automatisch uitgevoerd.|Harrowfellprecisa de ser reiniciado. Clique em OK e espera alguns minutos. O processo de reinicialização é automático.";
// Like the other notices, printed after "Harrowfell: " on standard error.
inline constexpr const char* TXT_INVALID_FOLDER =
    "This is not a valid Harrowfell installation folder|Le dossier sélectionné ne contient pas une installation valide de Harrowfell|La carpeta seleccionada no contiene una instalación válida de Harrowfell|Das ausgewählte Verzeichnis enthält keine gültige Harrowfell-Installation|La cartella selezionata non è una cartella valida per l'installazione di Harrowfell|Dit is geen geldige Harrowfell installatie folder|Esta não é uma pasta válida para Harrowfell";

// Options dialog.
inline constexpr const char* TXT_OPTIONS_TITLE =
    "Harrowfell- update options|Options de mise à jour de Harrowfell|Opciones de actualización de Harrowfell|Anwendungoptionen von Harrowfell|Harrowfell- opzioni dell'updater|Harrowfell - update opties|Harrowfell - opções de atualização";
// Seven identical parts. A lone "Proxy" would give the same result, since translate falls back to
// the first part, or to the whole entry when there is no '|'.
inline constexpr const char* TXT_PROXY =
    "Proxy|Proxy|Proxy|Proxy|Proxy|Proxy|Proxy";
// Printed by the text interface's proxy editor right after the options title and before the first
// question.
inline constexpr const char* TXT_PROXY_NOTE =
    "Note: You can find your proxy settings in your web browser's configuration menu.|Note : Vous pouvez retrouver les réglages de votre proxy dans les menus de configuration de votre navigateur internet|Recuerda: Puedes encontrar la configuración de tu proxy en los menús de configuración de tu navegador de internet|Hinweis: die Proxyeinstellungen befinden sich im Konfigurationsmenü des Internetbrowsers|Nota: puoi trovare i tuoi parametri del proxy nel menu di configurazione del tuo browser.|Notitie: Je kan je proxy instellingen vinden in je browsers configuratie menu.|Aviso: Você pode encontrar as opções de Proxy no menu de configuração do seu browser.";
// The text interface appends " [Y/n] " or " [y/N] ", the capital showing what an empty answer
// keeps.
inline constexpr const char* TXT_USE_PROXY =
    "Access internet via Proxy|Activer l'accès à Internet par Proxy|Activar el acceso a Internet mediante Proxy|Den Internetzugang über einen Proxy aktivieren|Attivare l'accesso a Internet tramite Proxy|Ga op internet via een Proxy|Acesso à Internet via Proxy";
// No colon in any part: the text interface appends " (HTTP, SOCKS4, SOCKS5) [" + current name + "]
// ".
inline constexpr const char* TXT_PROTOCOL =
    "Protocol|Protocole|Protocolo|Protokoll|Protocollo|Protecol|Protocolo";
// Followed in the text interface by the current host in brackets; an empty answer keeps that host
// when there is one.
inline constexpr const char* TXT_PROXY_HOST =
    "Name or Address:|Nom ou adresse :|Nombre o dirección:|Name oder Adresse:|Nome o indirizzo:|Naam of Adres:|Nome ou Endereço:";
// Beside the host field when the proxy is enabled and the host is neither a
// name nor an address.
inline constexpr const char* TXT_INVALID_PROXY_HOST =
    "Enter a host name or an IP address.|Saisissez un nom d'hôte ou une adresse IP.|Introduce un nombre de host o una dirección IP.|Bitte einen Hostnamen oder eine IP-Adresse eingeben.|Inserisci un nome host o un indirizzo IP.|Voer een hostnaam of een IP-adres in.|Digite um nome de host ou um endereço IP.";
// Followed by the current port in brackets, or by empty brackets when the port is 0.
inline constexpr const char* TXT_PROXY_PORT =
    "Port:|Port :|Puerto:|Port:|Porta:|Poort:|Porta:";
// A section heading, so no part ends with a colon, unlike the field labels below it.
inline constexpr const char* TXT_SIGN_IN =
    "Sign in|Identification|Identificación|Einwahl|Identificazione|Log in|Entrar";
// The text interface shows the stored login in brackets after it, and an empty answer keeps it.
inline constexpr const char* TXT_LOGIN =
    "Login:|Login :|Login:|Login:|Login:|Login:|Login:";
// The text interface follows it with a blank only: the stored password is never shown, and the
// answer is read without echo.
inline constexpr const char* TXT_PASSWORD =
    "Password:|Mot de passe :|Contraseña:|Passwort:|Password:|Wachtwoord:|Senha:";
// Section heading for the two pairs of rate fields below.
inline constexpr const char* TXT_BITRATES =
    "Bitrates|Débits|Bit rate|Bitrate|Velocità|Verbindingssnelheid|Taxa de bits";
// A full sentence, unlike the field labels, so it keeps its own final punctuation in most parts.
inline constexpr const char* TXT_BITRATE_NOTE =
    "Note: The default bitrate is set for optimum gaming quality.|Note : Par défaut, le débit indiqué est réglé pour une qualité de jeu optimum|Nota: Por defecto, el bit rate indicado está ajustado para la obtención de una calidad óptima de juego|Hinweis: Standardmäßig wird die Bitrate ausgewählt, die eine optimale Spielqualität gewährleistet|Nota: la velocità predefinita indicata è regolata per una qualità di gioco ottimale.|Notitie: De verbindingssnelheid staat standaard op de beste gaming kwaliteit.|Aviso: A taxa de bits está definida para otimizar a qualidade do jogo.";
// Heading over one download and upload pair; the P2P entry heads the other pair.
inline constexpr const char* TXT_GLOBAL_BITRATES =
    "Global bitrates|Débits globaux|Bit rates globales|Gesamt-Bitrate|Velocità globale|Globale verbindingssnelheid|Taxa de bits global";
inline constexpr const char* TXT_P2P_BITRATES =
    "P2P bitrates|Débits P2P|Bit rates P2P|P2P-Bitrate|Velocità P2P|P2P Verbindingssnelheid|Taxa de bits P2P";
// The unit is part of each label and spelled per language ("ko/s" in French, "kB/s" in German).
inline constexpr const char* TXT_RATE_DOWN =
    "Download (Kb/s):|Download (ko/s) :|Descargar (Kb/s):|Download (kB/s):|Download (Kb/s) :|Download (Kb/s):|Download (Kb/s):";
// Same shape as the download label, so the two fields line up within each language.
inline constexpr const char* TXT_RATE_UP =
    "Upload (Kb/s):|Upload (ko/s) :|Enviar  (Kb/s):|Upload (kB/s):|Upload (Kb/s) :|Upload (Kb/s):|Upload (Kb/s):";

// Install-folder dialog.
inline constexpr const char* TXT_SELECT_FOLDER =
    "Select Harrowfell installation folder|Sélectionnez le répertoire d'installation de Harrowfell|Selecciona el repertorio de instalación de Harrowfell|Bitte das Installationsverzeichnis für Harrowfell auswählen|Seleziona la cartella di installazione di Harrowfell|Selecteer de Harrowfell installatie folder|Selecione uma pasta para instalar Harrowfell";
// The text interface prints this after "Harrowfell: " on standard error before asking for the
// folder. When input is not a terminal, it prints it alone and the dialog is cancelled.
inline constexpr const char* TXT_FOLDER_EXPLANATION =
    "This software needs to know the current Harrowfell installation directory to run successfully.|Pour pouvoir s'executer correctement, ce logiciel a besoin de connaitre le répertoire d'installation actuel de Harrowfell.|Para poder ejecutarse correctamente, este programa necesita conocer la carpeta en que está instalado Harrowfell.|Damit der Updater korrekt funktionieren kann, wird das derzeitge Harrowfell-Installationsverzeichnis benötigt.|l'Updater ha bisogno di conoscere la cartella di installazione di Harrowfell per poter funzionare correttamente.|Deze software moet weten waar de directory van Harrowfell staat om de installatie succesvol te laten verlopen.|Esse programa precisa saber qual a pasta em que Harrowfell está instalado para funcionar normalmente.";

// Units.
inline constexpr const char* TXT_UNIT_B =
    "B|o|bytes|b|b|B|b";
// The unit entries are picked by scale in Texts.cpp: 1536 bytes divides once by 1024 and takes
// this kilo entry, giving " 1.5 kB" in English.
inline constexpr const char* TXT_UNIT_KB =
    "kB|ko|kB|kb|kb|kB|kB";
// Scale 2, reached from 1024 × 1024 bytes upward.
inline constexpr const char* TXT_UNIT_MB =
    "MB|Mo|MB|Mb|Mb|MB|MB";
// Scale 3, the last one with an entry here. Scale 4 uses the untranslated "To", and anything
// higher uses "nounit".
inline constexpr const char* TXT_UNIT_GB =
    "GB|Go|GB|Gb|Gb|GB|GB";
inline constexpr const char* TXT_UNIT_BPS =
    "B/s|o/s|bytes/s|b/s|b/s|B/s|B/s";
// Scale 1 of the rate units.
inline constexpr const char* TXT_UNIT_KBPS =
    "kB/s|ko/s|kB/s|kb/s|kb/s|kB/s|kB/s";
// Scale 2 of the rate units.
inline constexpr const char* TXT_UNIT_MBPS =
    "MB/s|Mo/s|MB/s|Mb/s|Mb/s|MB/s|MB/s";
// Scale 3, the last translated rate unit; scale 4 is the fixed "To/s".
inline constexpr const char* TXT_UNIT_GBPS =
    "GB/s|Go/s|GB/s|Gb/s|Gb/s|GB/s|GB/s";

}  // namespace Quillmoran

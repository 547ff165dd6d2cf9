/*
 * Runs the launcher's terminal front end as an EventHandler loop. The core posts status, progress,
 * notice and question events; handleEvent turns them into lines on private copies of standard
 * output and error, and answers go back through postToCore. On a terminal, progress and the play
 * countdown are drawn as one transient line rewritten in place, and each permanent line or prompt
 * first closes it with endTransient. Questions read standard input only when it is a terminal;
 * otherwise a default answer is posted at once. onLoop watches for interrupts and, after
 * EVENT_READY_TO_PLAY, drives the countdown.
 */
#include "ui/text/TextUserInterface.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/Log.h"
#include "platform/Console.h"
#include "ui/ProxyForm.h"
#include "ui/Texts.h"

namespace Quillmoran {

namespace fs = std::filesystem;

namespace {

// Passed to EventHandler::run as its wait between loop passes.
constexpr long kLoopWaitMs = 100;
// With 20 cells, each '#' stands for 5 percent.
constexpr int kBarWidth = 20;
constexpr const char* kCaption = "Harrowfell";

// The first `columns` characters of a UTF-8 text.
std::string cutToColumns(const std::string& text, int columns) {
  // count is the number of characters begun so far. With columns 3, "abcd" returns "abc" at the
  // fourth lead byte, and "é" counts once for its two bytes.
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    if (count++ == columns) return text.substr(0, i);
  }
  return text;
}

std::string progressBar(int percent) {
  // Clamped first, so 150 or -5 stay inside the bar; 57 gives 57 × 20 / 100 = 11 '#' and 9 '.'.
  const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
  // Built piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "x" + string.
  std::string bar(1, '[');
  bar.append(filled, '#');
  bar.append(kBarWidth - filled, '.');
  bar.push_back(']');
  return bar;
}

std::string percentText(int percent) {
  std::string text = std::to_string(percent) + "%";
  // Right-aligns to four columns: "7%" becomes "  7%", and "100%" is unchanged.
  return std::string(text.size() < 4 ? 4 - text.size() : 0, ' ') + text;
}

// The questions are asked in the player's language: "yes" in each of them
// (and its first letter) is a yes.
bool isYes(const std::string& answer) {
  std::string word;
  // Only the whole answer is compared, so "yes please" and an empty line both count as no.
  for (char c : answer) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* const kYes[] = {"y", "yes", "o", "oui", "s", "si", "sí", "sì", "sim", "j", "ja"};
  for (const char* yes : kYes) {
    if (word == yes) return true;
  }
  return false;
}

}  // namespace

TextUserInterface::TextUserInterface(EventHandler& core, fs::path startFolder)
    : core_(core),
      startFolder_(std::move(startFolder)),
      // Own copies: the core silences the standard streams while the
      // decoders run, and the interface must go on showing its lines.
      output_(platform::duplicateStream(platform::kStandardOutput)),
      error_(platform::duplicateStream(platform::kStandardError)),
      outputIsTerminal_(platform::isTerminal(platform::kStandardOutput)),
      inputIsTerminal_(platform::isTerminal(platform::kStandardInput)) {}

void TextUserInterface::run() {
  // A reader that went away (a closed pipe) must not end the launcher in
  // the middle of an installation.
  platform::blockBrokenPipeSignal();
  // The language is set before the core learns the interface has started, so every later text uses
  // it.
  detectLanguage();
  postToCore(makeEvent<EventUIStarted>(this));
  EventHandler::run(kLoopWaitMs);
  // Closes a progress or countdown line left open, so the next output starts on a fresh line.
  endTransient();
  postToCore(makeEvent<Event>(EVENT_QUIT));
}

void TextUserInterface::postEvent(EventPtr event) { EventHandler::postEvent(std::move(event)); }

void TextUserInterface::close() { postEvent(makeEvent<Event>(EVENT_CLOSE_UI)); }

void TextUserInterface::postToCore(EventPtr event) { core_.postEvent(std::move(event)); }

void TextUserInterface::onLoop() {
  // interrupted_ makes an interrupt stop the loop only once; ask() sets it too, and the question
  // handlers check it to post nothing.
  if (platform::interruptCount() > 0 && !interrupted_) {
    interrupted_ = true;
    stop();
    return;
  }
  if (!countdownRunning_) return;
  // Enter plays at once (an empty line on standard input, from a terminal or
  // not: a script may pipe it in).
  std::string line;
  // Timeout 0 polls without waiting. Any complete line, empty or not, plays at once.
  if (platform::readLine(line, 0) == platform::LineResult::Line) {
    countdownRunning_ = false;
    postToCore(makeEvent<Event>(EVENT_PLAY));
    return;
  }
  if (std::chrono::steady_clock::now() >= nextTick_) {
    // The next deadline is one period after the previous one, not after now, so late loop passes
    // do not make the ticks drift.
    nextTick_ += kCountdownPeriod;
    countdownTick();
  }
}

void TextUserInterface::countdownTick() {
  const PlayCountdown::Tick tick = countdown_.tick();
  if (tick.play) {
    countdownRunning_ = false;
    postToCore(makeEvent<Event>(EVENT_PLAY));
  } else if (outputIsTerminal_) {
    // On a terminal the label is redrawn in place; elsewhere each tick becomes its own line.
    setTransient(tick.label);
  } else {
    writeLine(tick.label);
  }
}

void TextUserInterface::handleEvent(EventPtr event) {
  switch (event->id) {
    case EVENT_CLOSE_UI:
      stop();
      break;
    case EVENT_READY_TO_PLAY:
      endTransient();
      // Cleared so that a later installing event does not print TXT_FILE_DOWNLOADED over the
      // countdown.
      speedLinePending_ = false;
      countdownRunning_ = true;
      // The first tick comes one full period after the event.
      nextTick_ = std::chrono::steady_clock::now() + kCountdownPeriod;
      break;
    case EVENT_UPDATE_STARTED:
    case EVENT_SHOW_WINDOW:
      break;  // nothing to enable or show on a terminal
    case EVENT_ASK_INSTALL_PATH:
      askInstallFolder();
      break;
    case EVENT_NETWORK_PROBLEM:
      askNetworkQuestion(static_cast<EventCallbacks&>(*event));
      break;
    case EVENT_RESTART_NEEDED:
    case EVENT_INVALID_INSTALL_PATH:
    case EVENT_LAUNCHER_DOWNLOAD_FAILED:
    case EVENT_NETWORK_FATAL:
    case EVENT_INSTALL_FAILED:
      showNotice(static_cast<EventCallbacks&>(*event));
      break;
    case EVENT_STATUS_UPDATING_GAME:
    case EVENT_STATUS_UPDATING_LAUNCHER:
    case EVENT_STATUS_UPDATE_COMPLETE:
      writeLine(translate(statusEntryFor(event->id)));
      break;
    case EVENT_STATUS_DOWNLOADING:
      writeLine(downloadingLine(static_cast<EventText&>(*event).text));
      // The placeholder stays until a progress event with bytes done replaces it.
      lastProgressText_ = progressPlaceholderText();
      // Marks a progress line that TXT_FILE_DOWNLOADED will replace when installing starts.
      speedLinePending_ = true;
      if (outputIsTerminal_) setTransient(lastProgressText_);
      break;
    case EVENT_STATUS_INSTALLING:
      replaceSpeedLine(translate(TXT_FILE_DOWNLOADED));
      writeLine(installingLine(static_cast<EventText&>(*event).text));
      break;
    case EVENT_STATUS_DOWNLOADING_LAUNCHER:
      writeLine(translate(TXT_DOWNLOADING_NEW_VERSION));
      lastProgressText_ = progressPlaceholderText();
      speedLinePending_ = true;
      if (outputIsTerminal_) setTransient(lastProgressText_);
      break;
    case EVENT_STATUS_RESTARTING:
      writeLine(translate(TXT_RESTARTING));
      break;
    case EVENT_ERROR:
      // Kept for the next notice, whose message noticeMessage builds from it.
      lastError_ = static_cast<EventError&>(*event).error;
      break;
    case EVENT_PROGRESS:
      showProgress(static_cast<EventRatio&>(*event));
      break;
    default:
      LOG(Trace, "Event recu inconnu : type %i", event->id);
      break;
  }
}

void TextUserInterface::showProgress(const EventRatio& progress) {
  LOG(Trace, "Avancement : %f/%f - vitesse(octets/sec) : %f", progress.done, progress.total,
      progress.speed);
  const bool complete = isProgressComplete(progress.done, progress.total);
  // Until bytes arrive the line keeps saying "--".
  if (!complete && progress.done > 0) {
    // A completing event keeps the last text, so its figures stay on the final line.
    lastProgressText_ = progressLineText(progress.done, progress.total, progress.speed);
  }
  const std::string line = percentText(progressPercent(progress.done, progress.total)) + " " +
                           lastProgressText_;
  if (outputIsTerminal_) {
    setTransient(progressBar(progressPercent(progress.done, progress.total)) + " " + line);
    return;
  }
  // In a file or a pipe: a line now and then. The completion event carries
  // no figures of its own, and a download that has not begun says nothing.
  if (complete || progress.done == 0) return;
  const auto now = std::chrono::steady_clock::now();
  // In a file or a pipe, at most one progress line per kProgressLinePeriod.
  if (now - lastProgressLine_ < kProgressLinePeriod) return;
  lastProgressLine_ = now;
  writeLine(line);
}

void TextUserInterface::showNotice(const EventCallbacks& notice) {
  writeError(std::string(kCaption) + ": " + noticeMessage(notice.id, lastError_));
  // Nobody may be there to press a key: the notice is acknowledged at once.
  for (const EventPtr& answer : noticeAnswerEvents(notice)) postToCore(answer);
}

void TextUserInterface::askNetworkQuestion(const EventCallbacks& question) {
  NetworkAnswer answer = NetworkAnswer::No;
  // Without a terminal there is nobody to ask, so the answer stays No.
  if (!inputIsTerminal_) {
    writeError(std::string(kCaption) + ": " + translate(TXT_NO_INTERNET));
  } else {
    std::string reply;
    if (!ask(std::string(kCaption) + ": " + networkQuestionText() + " [y/N] ", reply)) {
      // On an interrupt the loop is already stopping, so no answer is posted; end of input falls
      // through with No.
      if (interrupted_) return;
    } else if (isYes(reply)) {
      answer = editProxySettings() ? NetworkAnswer::OptionsConfirmed : NetworkAnswer::OptionsCancelled;
      if (interrupted_) return;
    }
  }
  for (const EventPtr& event : networkAnswerEvents(question, answer)) postToCore(event);
}

bool TextUserInterface::editProxySettings() {
  writeError(translate(TXT_OPTIONS_TITLE));
  writeError(translate(TXT_PROXY_NOTE));
  ProxyForm form = ProxyForm::load();
  std::string reply;

  while (true) {
    // An empty reply keeps the bracketed default. A reply that is neither a yes nor a listed no
    // asks again.
    if (!ask(translate(TXT_USE_PROXY) + (form.enabled ? " [Y/n] " : " [y/N] "), reply)) return false;
    if (reply.empty()) break;
    if (isYes(reply) || reply == "n" || reply == "N" || reply == "no" || reply == "No") {
      form.enabled = isYes(reply);
      break;
    }
  }
  if (form.enabled) {
    while (true) {
      if (!ask(translate(TXT_PROTOCOL) + " (HTTP, SOCKS4, SOCKS5) [" + proxyTypeName(form.type) + "] ",
               reply)) {
        return false;
      }
      // parseProxyType writes form.type only on success, so a bad name asks again and leaves the
      // type unchanged.
      if (reply.empty() || parseProxyType(reply, form.type)) break;
    }
    while (true) {
      if (!ask(translate(TXT_PROXY_HOST) + " [" + form.host + "] ", reply)) return false;
      // With no stored host, an empty reply fails isValidProxyHost and the question is asked
      // again.
      if (reply.empty() && !form.host.empty()) break;
      if (isValidProxyHost(reply)) {
        form.host = reply;
        break;
      }
    }
    while (true) {
      const std::string shown = form.port != 0 ? std::to_string(form.port) : "";
      if (!ask(translate(TXT_PROXY_PORT) + " [" + shown + "] ", reply)) return false;
      // parsePort leaves form.port unchanged on a rejected reply, so the loop asks again with the
      // old value.
      if (reply.empty() || parsePort(reply, form.port)) break;
    }
    if (!ask(translate(TXT_LOGIN) + " [" + form.login + "] ", reply)) return false;
    if (!reply.empty()) form.login = reply;
    // An empty answer keeps the stored password, which is never shown.
    if (!ask(translate(TXT_PASSWORD) + " ", reply, false)) return false;
    if (!reply.empty()) form.password = reply;
  }
  // Also runs when the proxy was left disabled, writing the loaded fields back unchanged with the
  // new enabled flag.
  form.store();
  return true;
}

void TextUserInterface::askInstallFolder() {
  const std::string explanation = std::string(kCaption) + ": " + translate(TXT_FOLDER_EXPLANATION);
  if (!inputIsTerminal_) {
    writeError(explanation);
    postToCore(makeEvent<Event>(EVENT_DIALOG_CANCELLED));
    return;
  }
  writeError(explanation);
  std::string folder;
  // An empty answer cancels like end of input, but an interrupt posts nothing.
  if (!ask(translate(TXT_SELECT_FOLDER) + ": ", folder) || folder.empty()) {
    if (!interrupted_) postToCore(makeEvent<Event>(EVENT_DIALOG_CANCELLED));
    return;
  }
  // As the user's shell would read it: from the start folder, "~" at home.
  fs::path chosen(folder);
  const char* home = std::getenv("HOME");
  if (home != nullptr && (folder == "~" || folder.starts_with("~/"))) {
    // "~" takes substr(1), which is empty, so it gives HOME; "~/games" takes substr(2) and gives
    // HOME/games; "~user" stays a relative name.
    chosen = fs::path(home) / folder.substr(folder.size() > 1 ? 2 : 1);
  }
  // A relative path is taken from startFolder_, not from the working directory. lexically_normal
  // then folds "a/../b" to "b".
  if (chosen.is_relative()) chosen = startFolder_ / chosen;
  postToCore(makeEvent<EventText>(EVENT_PATH_CHOSEN, chosen.lexically_normal().string()));
}

bool TextUserInterface::ask(const std::string& prompt, std::string& answer, bool echo) {
  endTransient();
  // The prompt and the echo go to the private error stream, so standard output carries only status
  // and progress.
  switch (platform::readLine(answer, -1, echo, prompt, error_)) {
    case platform::LineResult::Line:
      if (!echo) platform::writeText(error_, "\n");  // the Enter that was not shown
      return true;
    case platform::LineResult::Interrupted:
      platform::writeText(error_, "\n");
      interrupted_ = true;
      stop();
      return false;
    case platform::LineResult::End:
    // Neither case sets interrupted_, so callers take their default path instead of returning
    // silently.
    case platform::LineResult::Timeout:
      platform::writeText(error_, "\n");
      return false;
  }
  return false;
}

void TextUserInterface::writeLine(const std::string& text) {
  endTransient();
  platform::writeText(output_, text + "\n");
}

void TextUserInterface::setTransient(const std::string& text) {
  // One column less than the width, so writing the line never wraps. "\r\033[K" returns to column
  // 0 and erases the old text first.
  transient_ = cutToColumns(text, platform::terminalWidth(output_) - 1);
  platform::writeText(output_, "\r\033[K" + transient_);
}

void TextUserInterface::endTransient() {
  if (transient_.empty()) return;
  transient_.clear();
  // The newline leaves the transient text on screen as a finished line.
  platform::writeText(output_, "\n");
}

void TextUserInterface::replaceSpeedLine(const std::string& text) {
  if (!speedLinePending_) return;
  speedLinePending_ = false;
  // On a terminal the text overwrites the progress line itself; otherwise it comes as a new line.
  if (!transient_.empty()) {
    transient_.clear();
    platform::writeText(output_, "\r\033[K" + text + "\n");
  } else {
    writeLine(text);
  }
}

void TextUserInterface::writeError(const std::string& text) {
  endTransient();
  // Closing the transient line first keeps a message on standard error from landing after a
  // half-drawn progress line.
  platform::writeText(error_, text + "\n");
}

}  // namespace Quillmoran

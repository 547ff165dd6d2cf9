/*
 * Builds the options dialog and ties its controls to the stored proxy form and bitrates.
 * wxOptionsDialog only creates, lays out and sizes the controls, then binds their events to its
 * own virtual handlers, whose base versions just skip. wxGUIOptions overrides those handlers and
 * holds the working values in form_ and the four rate fields. load() fills them from
 * ProxyForm::load and the Options singleton, show() copies them into the controls, and apply()
 * reads the controls back, refuses an enabled proxy with an unaccepted host, then stores.
 * OnPortText keeps the port field to text parsePort accepts, falling back to lastValidPortText_.
 */
#include "ui/wx/wxGUIOptions.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "config/Options.h"
#include "ui/Texts.h"
#include "ui/wx/Artwork.h"

namespace {

using Quillmoran::translate;

// Converts by explicit length from UTF-8, so the result does not depend on the locale's default
// encoding.
wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }
wxString translated(const char* entry) { return fromUtf8(translate(entry)); }

// No gaps between cells; with FLEX_GROWMODE_SPECIFIED only rows and columns passed to
// AddGrowableRow or AddGrowableCol take extra space, so each caller names the ones that should
// stretch.
wxFlexGridSizer* grid(int rows, int columns) {
  auto* sizer = new wxFlexGridSizer(rows, columns, 0, 0);
  sizer->SetFlexibleDirection(wxBOTH);
  sizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
  return sizer;
}

// The group's controls must be created with the returned sizer's GetStaticBox() as parent, as
// every caller below does.
wxStaticBoxSizer* group(wxWindow* parent, const char* entry) {
  auto* box = new wxStaticBox(parent, wxID_ANY, translated(entry), wxDefaultPosition,
                              wxDefaultSize, 0, "groupBox");
  return new wxStaticBoxSizer(box, wxHORIZONTAL);
}

wxStaticText* label(wxWindow* parent, const char* entry) {
  return new wxStaticText(parent, wxID_ANY, translated(entry), wxDefaultPosition, wxDefaultSize,
                          0, "staticText");
}

// At least `minimum` pixels wide, and wide enough for `sample` on this
// system's fonts.
void widenFor(wxControl* control, int minimum, const wxString& sample) {
  // Example: if "9999" needs 58 px on this system, 65 wins; if it needs 72 px, the control gets
  // 72.
  const int width = std::max(minimum, control->GetSizeFromText(sample).x);
  // A height of -1 leaves the height to the toolkit.
  control->SetMinSize(wxSize(width, -1));
}

// Range runs from 0 to `maximum`, and `initial` lies inside it for both callers.
wxSpinCtrl* spin(wxWindow* parent, int maximum, int initial) {
  auto* control = new wxSpinCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                 wxSize(65, -1), wxSP_ARROW_KEYS, 0, maximum, initial,
                                 "wxSpinCtrl");
  widenFor(control, 65, "9999");
  return control;
}

}  // namespace

wxOptionsDialog::wxOptionsDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, translated(Quillmoran::TXT_OPTIONS_TITLE), wxDefaultPosition,
               wxSize(367, 334), wxDEFAULT_DIALOG_STYLE, "dialog") {
  // Clears the minimum and maximum size hints so that the SetSize below is not held to them.
  SetSizeHints(wxDefaultSize, wxDefaultSize);
  // Three rows: notebook, buttons, bottom spacer; only row 0 and column 0 grow, so extra height
  // goes to the notebook.
  auto* dialogSizer = grid(3, 1);
  dialogSizer->AddGrowableCol(0);
  dialogSizer->AddGrowableRow(0);

  notebook_ = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "notebook");

  // Page 1: the proxy.
  proxyPage_ = new wxPanel(notebook_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           wxTAB_TRAVERSAL, "panel");
  auto* proxySizer = grid(3, 1);
  proxyNote_ = label(proxyPage_, Quillmoran::TXT_PROXY_NOTE);
  proxyNote_->Wrap(330);
  proxySizer->Add(proxyNote_, 1, wxEXPAND | wxALL, 5);
  auto* checkSizer = new wxBoxSizer(wxVERTICAL);
  proxyCheck_ = new wxCheckBox(proxyPage_, wxID_ANY, translated(Quillmoran::TXT_USE_PROXY),
                               wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
  checkSizer->Add(proxyCheck_, 0, wxALL, 5);
  proxySizer->Add(checkSizer, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);

  // Every field the check box governs is a child of this panel, so enabling or disabling the panel
  // greys them all at once.
  proxyPanel_ = new wxPanel(proxyPage_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxTAB_TRAVERSAL, "panel");
  auto* panelSizer = grid(3, 1);
  panelSizer->AddGrowableCol(0);

  wxStaticBoxSizer* protocolGroup = group(proxyPanel_, Quillmoran::TXT_PROTOCOL);
  wxWindow* protocolBox = protocolGroup->GetStaticBox();
  // Each radio button sits in its own row with a stretchable 40 px spacer after it.
  auto radio = [&](const char* name, long style) {
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    auto* button = new wxRadioButton(protocolBox, wxID_ANY, name, wxDefaultPosition,
                                     wxDefaultSize, style, wxDefaultValidator, "radioButton");
    sizer->Add(button, 0, wxALL, 5);
    sizer->Add(40, 0, 1, wxEXPAND, 5);
    protocolGroup->Add(sizer, 1, wxEXPAND, 5);
    return button;
  };
  // wxRB_GROUP starts the group and the two buttons created right after it with style 0 join it,
  // so only one protocol can be selected.
  httpButton_ = radio("HTTP", wxRB_GROUP);
  socks4Button_ = radio("SOCKS4", 0);
  socks5Button_ = radio("SOCKS5", 0);
  panelSizer->Add(protocolGroup, 1, wxEXPAND | wxALL, 5);

  wxStaticBoxSizer* hostGroup = group(proxyPanel_, Quillmoran::TXT_PROXY);
  wxWindow* hostBox = hostGroup->GetStaticBox();
  auto* hostColumn = new wxBoxSizer(wxVERTICAL);
  auto* hostRow = new wxBoxSizer(wxHORIZONTAL);
  hostRow->Add(label(hostBox, Quillmoran::TXT_PROXY_HOST), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // These starting texts are replaced by show() before the dialog is seen.
  hostField_ = new wxTextCtrl(hostBox, wxID_ANY, "192.168.0.1", wxDefaultPosition, wxDefaultSize,
                              0, wxDefaultValidator, "text");
  hostRow->Add(hostField_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  hostRow->Add(label(hostBox, Quillmoran::TXT_PROXY_PORT), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  portField_ = new wxTextCtrl(hostBox, wxID_ANY, "8080", wxDefaultPosition, wxSize(42, -1), 0,
                              wxDefaultValidator, "text");
  // Five characters are enough for any port up to 65535; the field is widened to fit "99999".
  portField_->SetMaxLength(5);
  widenFor(portField_, 42, "99999");
  hostRow->Add(portField_, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  hostColumn->Add(hostRow, 0, wxEXPAND);
  // Shown only when the host is refused; wrapped to the page's width.
  hostError_ = new wxStaticText(hostBox, wxID_ANY, translated(Quillmoran::TXT_INVALID_PROXY_HOST),
                                wxDefaultPosition, wxDefaultSize, 0, "staticText");
  hostError_->SetForegroundColour(wxColour(192, 0, 0));
  // Wrapped before the best size is computed so that its full height is counted.
  hostError_->Wrap(320);
  hostColumn->Add(hostError_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
  hostGroup->Add(hostColumn, 1, wxEXPAND);
  panelSizer->Add(hostGroup, 1, wxEXPAND | wxALL, 5);

  wxStaticBoxSizer* signInGroup = group(proxyPanel_, Quillmoran::TXT_SIGN_IN);
  wxWindow* signInBox = signInGroup->GetStaticBox();
  auto* signInSizer = grid(1, 4);
  signInSizer->AddGrowableCol(3);
  signInSizer->AddGrowableRow(0);
  signInSizer->Add(label(signInBox, Quillmoran::TXT_LOGIN), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  loginField_ = new wxTextCtrl(signInBox, wxID_ANY, wxEmptyString, wxDefaultPosition,
                               wxDefaultSize, 0, wxDefaultValidator, "text");
  signInSizer->Add(loginField_, 1, wxEXPAND | wxALL, 5);
  signInSizer->Add(label(signInBox, Quillmoran::TXT_PASSWORD), 0,
                   wxALIGN_CENTER_VERTICAL | wxALL, 5);
  passwordField_ = new wxTextCtrl(signInBox, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                  wxDefaultSize, wxTE_PASSWORD, wxDefaultValidator, "text");
  signInSizer->Add(passwordField_, 1, wxEXPAND | wxALL, 5);
  signInGroup->Add(signInSizer, 1, wxEXPAND | wxALL, 0);
  panelSizer->Add(signInGroup, 1, wxEXPAND | wxALL, 5);

  // Each inner panel is laid out and fitted before it is added to its page, so the page's own Fit
  // counts the panel's full size.
  proxyPanel_->SetSizer(panelSizer);
  proxyPanel_->Layout();
  panelSizer->Fit(proxyPanel_);
  proxySizer->Add(proxyPanel_, 1, wxEXPAND | wxALL, 0);
  proxyPage_->SetSizer(proxySizer);
  proxyPage_->Layout();
  proxySizer->Fit(proxyPage_);
  // true makes the proxy page the one selected when the dialog opens.
  notebook_->AddPage(proxyPage_, translated(Quillmoran::TXT_PROXY), true);

  // Page 2: the bitrates, shown but never edited.
  bitratesPage_ = new wxPanel(notebook_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL, "panel");
  auto* bitratesSizer = grid(3, 1);
  wxStaticText* bitrateNote = label(bitratesPage_, Quillmoran::TXT_BITRATE_NOTE);
  bitrateNote->Wrap(330);
  bitratesSizer->Add(bitrateNote, 0, wxALL, 5);
  // Writes the two spin controls through the reference parameters, so the members passed in are
  // set; download runs 0 to 9999 from 40, upload 0 to 500 from 4, both overwritten by show().
  auto rates = [&](const char* title, wxSpinCtrl*& download, wxSpinCtrl*& upload) {
    wxStaticBoxSizer* rateGroup = group(bitratesPage_, title);
    wxWindow* box = rateGroup->GetStaticBox();
    rateGroup->Add(label(box, Quillmoran::TXT_RATE_DOWN), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    download = spin(box, 9999, 40);
    rateGroup->Add(download, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    rateGroup->Add(label(box, Quillmoran::TXT_RATE_UP), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    upload = spin(box, 500, 4);
    rateGroup->Add(upload, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    bitratesSizer->Add(rateGroup, 1, wxEXPAND | wxALL, 5);
  };
  rates(Quillmoran::TXT_GLOBAL_BITRATES, globalDownload_, globalUpload_);
  rates(Quillmoran::TXT_P2P_BITRATES, p2pDownload_, p2pUpload_);
  bitratesPage_->SetSizer(bitratesSizer);
  bitratesPage_->Layout();
  bitratesSizer->Fit(bitratesPage_);
  notebook_->AddPage(bitratesPage_, translated(Quillmoran::TXT_BITRATES), false);

  dialogSizer->Add(notebook_, 1, wxEXPAND | wxALL, 2);
  // The buttons get empty labels; their standard ids give them the toolkit's stock labels, and
  // Realize orders them by platform convention.
  auto* buttons = new wxStdDialogButtonSizer();
  okButton_ = new wxButton(this, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "button");
  applyButton_ = new wxButton(this, wxID_APPLY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              0, wxDefaultValidator, "button");
  cancelButton_ = new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition,
                               wxDefaultSize, 0, wxDefaultValidator, "button");
  buttons->AddButton(okButton_);
  buttons->AddButton(applyButton_);
  buttons->AddButton(cancelButton_);
  buttons->Realize();
  dialogSizer->Add(buttons, 1, wxEXPAND | wxALL, 5);
  // A 3 px spacer under the buttons.
  dialogSizer->Add(0, 3, 1, wxEXPAND, 5);
  SetSizer(dialogSizer);
  Layout();
  // 367 x 334 at least; more when this system's fonts need it, so that no
  // text is cut. The room for the host message is kept from the start: the
  // dialog never changes size.
  const wxSize best = GetBestSize();
  SetSize(std::max(367, best.x), std::max(334, best.y));
  // Hidden only once the size has been fixed; apply() shows it again when the host is refused.
  hostError_->Hide();

  // HTTP is selected until show() applies the stored type.
  httpButton_->SetValue(true);
  // Bound through wxOptionsDialog's virtual members, so each call reaches the override in
  // wxGUIOptions; Cancel has none, and its skip lets the dialog's default handling close it.
  proxyCheck_->Bind(wxEVT_CHECKBOX, &wxOptionsDialog::OnProxyCheck, this);
  portField_->Bind(wxEVT_TEXT, &wxOptionsDialog::OnPortText, this);
  applyButton_->Bind(wxEVT_BUTTON, &wxOptionsDialog::OnApplyButton, this);
  cancelButton_->Bind(wxEVT_BUTTON, &wxOptionsDialog::OnCancelButton, this);
  okButton_->Bind(wxEVT_BUTTON, &wxOptionsDialog::OnOKButton, this);
}

wxGUIOptions::wxGUIOptions(wxWindow* parent) : wxOptionsDialog(parent) {
  SetIcon(Quillmoran::applicationIcon());
  // Set before show(), because show() fills the port field with SetValue, which runs OnPortText
  // and may fall back to this text.
  lastValidPortText_ = "8080";
  load();
  show();
  // Synced by hand: setting the check box's value in show() emits no event, so OnProxyCheck does
  // not run.
  proxyPanel_->Enable(proxyCheck_->GetValue());
  // The spin controls cannot be edited; apply() still reads them, so the loaded rates are written
  // back.
  bitratesPage_->Disable();
  // Enter in the dialog presses OK.
  okButton_->SetDefault();
}

void wxGUIOptions::load() {
  // Must run before show(), which only copies these held values into the controls.
  form_ = Quillmoran::ProxyForm::load();
  const Quillmoran::Options* options = Quillmoran::Options::getInstance();
  globalDownloadRate_ = options->getGlobalDownloadRate();
  globalUploadRate_ = options->getGlobalUploadRate();
  p2pDownloadRate_ = options->getP2pDownloadRate();
  p2pUploadRate_ = options->getP2pUploadRate();
}

void wxGUIOptions::show() {
  proxyCheck_->SetValue(form_.enabled);
  // SOCKS4A is shown on the SOCKS4 button; any type other than the two SOCKS ones, unknown values
  // included, shows HTTP.
  switch (form_.type) {
    case Quillmoran::PROXY_SOCKS4A: socks4Button_->SetValue(true); break;
    case Quillmoran::PROXY_SOCKS5: socks5Button_->SetValue(true); break;
    default: httpButton_->SetValue(true); break;
  }
  // ChangeValue emits no text event, unlike the port field's SetValue below.
  hostField_->ChangeValue(fromUtf8(form_.host));
  // Through the port filter, as if typed.
  portField_->SetValue(form_.port != 0 ? wxString::Format("%d", form_.port) : wxString());
  loginField_->ChangeValue(fromUtf8(form_.login));
  passwordField_->ChangeValue(fromUtf8(form_.password));
  globalDownload_->SetValue(globalDownloadRate_);
  globalUpload_->SetValue(globalUploadRate_);
  p2pDownload_->SetValue(p2pDownloadRate_);
  p2pUpload_->SetValue(p2pUploadRate_);
}

void wxGUIOptions::OnProxyCheck(wxCommandEvent&) { proxyPanel_->Enable(proxyCheck_->GetValue()); }

void wxGUIOptions::OnPortText(wxCommandEvent&) {
  const std::string text = portField_->GetValue().utf8_string();
  // Only whether the text is accepted matters here; the parsed number is discarded.
  int32_t ignored = 0;
  if (Quillmoran::parsePort(text, ignored)) {
    // The accepted text becomes the fallback for the next refused edit.
    lastValidPortText_ = text;
    return;
  }
  // Refused as a whole: back to the last digits-only text, with the caret
  // where it was before the edit.
  long from = 0, to = 0;
  portField_->GetSelection(&from, &to);
  // How many characters the edit added beyond the last accepted text; deletions count as 0.
  // Example: last "8080", typing "x" after "80" gives "80x80" with the caret at 3, grown 1, so the
  // caret goes back to 2.
  const long grown = static_cast<long>(portField_->GetValue().length()) -
                     static_cast<long>(fromUtf8(lastValidPortText_).length());
  // SetValue raises a text event, so this handler runs again on the restored text.
  portField_->SetValue(fromUtf8(lastValidPortText_));
  // Clamped so the caret stays between 0 and the end of the restored text.
  portField_->SetInsertionPoint(std::clamp(from - std::max(grown, 0L), 0L,
                                           portField_->GetLastPosition()));
}

bool wxGUIOptions::apply() {
  // Works on a copy, so a refused host leaves form_ as it was.
  Quillmoran::ProxyForm form = form_;
  form.enabled = proxyCheck_->GetValue();
  // If no protocol button reports selected, the type kept from form_ stands.
  if (httpButton_->GetValue()) {
    form.type = Quillmoran::PROXY_HTTP;
  } else if (socks4Button_->GetValue()) {
    form.type = Quillmoran::PROXY_SOCKS4A;
  } else if (socks5Button_->GetValue()) {
    form.type = Quillmoran::PROXY_SOCKS5;
  }
  form.host = hostField_->GetValue().utf8_string();
  // The host is checked only with the proxy enabled; with it disabled any host text is stored.
  if (form.enabled && !Quillmoran::isValidProxyHost(form.host)) {
    hostError_->Show();
    hostField_->SetFocus();
    hostField_->SelectAll();
    // Lays out again so the message shows in the room kept for it since construction.
    Layout();
    return false;
  }
  hostError_->Hide();
  // A port parsePort refuses is stored as 0, which show() would display as an empty field.
  if (!Quillmoran::parsePort(portField_->GetValue().utf8_string(), form.port)) form.port = 0;
  form.login = loginField_->GetValue().utf8_string();
  form.password = passwordField_->GetValue().utf8_string();
  // form_ changes only after the host check has passed.
  form_ = form;
  // The bitrates page is disabled, so these read back the values show() put there.
  globalDownloadRate_ = globalDownload_->GetValue();
  globalUploadRate_ = globalUpload_->GetValue();
  p2pDownloadRate_ = p2pDownload_->GetValue();
  p2pUploadRate_ = p2pUpload_->GetValue();

  // The proxy form is stored first, then the four rates go to the Options singleton.
  form_.store();
  Quillmoran::Options* options = Quillmoran::Options::getInstance();
  options->setGlobalDownloadRate(globalDownloadRate_);
  options->setGlobalUploadRate(globalUploadRate_);
  options->setP2pDownloadRate(p2pDownloadRate_);
  options->setP2pUploadRate(p2pUploadRate_);
  return true;
}

// The result is not needed here: a refused host already shows its message and the dialog stays
// open either way.
void wxGUIOptions::OnApplyButton(wxCommandEvent&) { apply(); }

void wxGUIOptions::OnOKButton(wxCommandEvent& event) {
  // A refused host keeps the dialog open.
  if (apply()) event.Skip();
}

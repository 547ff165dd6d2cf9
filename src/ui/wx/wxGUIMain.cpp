/*
 * Builds the launcher's main window and gives the core a small set of calls to drive it.
 * wxMainFrame lays out the banner, a status line, a progress gauge with its label, a read-only
 * log, and the Play and Options buttons. wxGUIMain adds the icon and hides the Options button. Its
 * setters update those controls. Button clicks go back to the core as events. The log keeps the
 * text range of its last line so a later call can rewrite that line in place.
 */
#include "ui/wx/wxGUIMain.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "base/EventHandler.h"
#include "ui/Texts.h"
#include "ui/wx/Artwork.h"
#include "ui/wx/wxGUIOptions.h"

namespace {

// Texts from the core and from translate are UTF-8 and are converted using their byte length.
wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// The widest label a control will show, so a fixed-size window never clips
// what comes later (the countdown, "Please wait..." in every language).
int textWidth(const wxWindow* window, const wxString& text) { return window->GetTextExtent(text).x; }

}  // namespace

// The style has no resize border or maximize box, so the size fitted at the end of this
// constructor is the window's size for good.
wxMainFrame::wxMainFrame()
    : wxFrame(nullptr, wxID_ANY, "Harrowfell", wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxCLIP_CHILDREN | wxTAB_TRAVERSAL,
              "frame") {
  SetSizeHints(wxDefaultSize, wxDefaultSize);
  using Quillmoran::translate;

  // One row with two columns: the panel in the growing column 0, and a 0 x 300 spacer in column 1
  // that keeps the window at least 300 pixels high.
  auto* frameSizer = new wxFlexGridSizer(1, 2, 0, 0);
  frameSizer->AddGrowableCol(0);
  frameSizer->AddGrowableRow(0);
  frameSizer->SetFlexibleDirection(wxBOTH);
  frameSizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_ALL);

  panel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
  // The rows are the banner, the status line and the progress area; only the progress area takes
  // extra height.
  auto* panelSizer = new wxFlexGridSizer(3, 1, 0, 0);
  panelSizer->AddGrowableCol(0);
  panelSizer->AddGrowableRow(2);
  panelSizer->SetFlexibleDirection(wxBOTH);
  panelSizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);

  auto* pictureSizer = new wxBoxSizer(wxVERTICAL);
  picture_ = new wxStaticBitmap(panel_, wxID_ANY, Quillmoran::bannerBitmap(), wxDefaultPosition,
                                wxDefaultSize, 0, "staticBitmap");
  pictureSizer->Add(picture_, 1, wxEXPAND, 0);
  panelSizer->Add(pictureSizer, 1, wxEXPAND, 0);

  auto* statusSizer = new wxBoxSizer(wxVERTICAL);
  statusLine_ = new wxStaticText(panel_, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                 wxSize(-1, 14), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE,
                                 "staticText");
  // 14 pixels is too short for this system's fonts: one line of text at least.
  statusLine_->SetMinSize(wxSize(-1, std::max(14, statusLine_->GetCharHeight() + 4)));
  statusLine_->SetForegroundColour(wxColour(255, 255, 255));
  statusLine_->SetBackgroundColour(wxColour(0, 0, 0));
  statusSizer->Add(statusLine_, 1, wxEXPAND | wxALL, 0);
  panelSizer->Add(statusSizer, 1, wxEXPAND, 0);

  // A 2 x 2 grid: the gauge beside the percent column on top, and the log beside the buttons
  // below, where the log row grows.
  auto* progressSizer = new wxFlexGridSizer(2, 2, 0, 0);
  progressSizer->AddGrowableCol(0);
  progressSizer->AddGrowableRow(1);
  progressSizer->SetFlexibleDirection(wxBOTH);
  progressSizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);

  gauge_ = new wxGauge(panel_, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL,
                       wxDefaultValidator, "gauge");
  gauge_->SetValue(0);
  gauge_->SetMinSize(wxSize(-1, 10));
  progressSizer->Add(gauge_, 0, wxEXPAND | wxALL, 5);

  auto* percentSizer = new wxFlexGridSizer(2, 1, 0, 0);
  percentSizer->AddGrowableRow(1);
  percentSizer->SetFlexibleDirection(wxBOTH);
  percentSizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
  // Its column is as wide as its longest text; the label keeps that width
  // whatever it shows.
  percentLabel_ = new wxStaticText(panel_, wxID_ANY, "0%", wxDefaultPosition, wxDefaultSize,
                                   wxST_NO_AUTORESIZE, "staticText");
  constexpr int kLabelBorder = 5;
  const int percentWidth =
      std::max({70, textWidth(percentLabel_, "100%") + 2 * kLabelBorder,
                textWidth(percentLabel_, fromUtf8(translate(Quillmoran::TXT_PLEASE_WAIT))) +
                    2 * kLabelBorder});
  // This invisible spacer fixes the column's width. For example, if "100%" measures 30 px and the
  // translated wait text 80 px, the width is max(70, 40, 90) = 90.
  percentSizer->Add(percentWidth, 0, 1, wxEXPAND, 5);
  percentSizer->Add(percentLabel_, 0, wxEXPAND | wxALL, kLabelBorder);
  progressSizer->Add(percentSizer, 0, wxEXPAND, 5);

  auto* logSizer = new wxFlexGridSizer(1, 2, 0, 0);
  logSizer->AddGrowableCol(0);
  logSizer->AddGrowableRow(0);
  logSizer->SetFlexibleDirection(wxBOTH);
  logSizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
  logArea_ = new wxTextCtrl(panel_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
  logSizer->Add(logArea_, 1, wxEXPAND | wxALL, 5);
  // A 0 x 100 spacer keeps the log row at least 100 pixels high.
  logSizer->Add(0, 100, 1, wxEXPAND, 0);
  progressSizer->Add(logSizer, 0, wxEXPAND, 5);

  auto* buttonSizer = new wxFlexGridSizer(3, 1, 0, 0);
  buttonSizer->AddGrowableCol(0);
  buttonSizer->AddGrowableRow(1);
  buttonSizer->SetFlexibleDirection(wxBOTH);
  buttonSizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
  const wxString play = fromUtf8(translate(Quillmoran::TXT_PLAY));
  playButton_ = new wxButton(panel_, wxID_ANY, play, wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "button");
  // Wide enough for the countdown's "Play (5)" from the start.
  playButton_->SetLabel(play + " (5)");
  // The best size is measured while the longer label is set, and it becomes the minimum size
  // before the short label is restored.
  playButton_->SetMinSize(playButton_->GetBestSize());
  playButton_->SetLabel(play);
  buttonSizer->Add(playButton_, 0, wxEXPAND | wxALL, 5);
  buttonSizer->Add(0, 0, 1, wxEXPAND, 0);
  optionsButton_ = new wxButton(panel_, wxID_ANY,
                                fromUtf8(translate(Quillmoran::TXT_OPTIONS_BUTTON)),
                                wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
  buttonSizer->Add(optionsButton_, 0, wxEXPAND | wxALL, 5);
  progressSizer->Add(buttonSizer, 0, wxEXPAND, 5);
  panelSizer->Add(progressSizer, 1, wxEXPAND, 5);

  panel_->SetSizer(panelSizer);
  panel_->Layout();
  panelSizer->Fit(panel_);
  frameSizer->Add(panel_, 1, wxEXPAND | wxALL, 0);
  frameSizer->Add(0, 300, 1, wxEXPAND, 0);
  SetSizer(frameSizer);
  Layout();
  frameSizer->Fit(this);

  Bind(wxEVT_CLOSE_WINDOW, &wxMainFrame::OnClose, this);
  playButton_->Bind(wxEVT_BUTTON, &wxMainFrame::OnPlay, this);
  optionsButton_->Bind(wxEVT_BUTTON, &wxMainFrame::OnOptions, this);
}

wxGUIMain::wxGUIMain(Quillmoran::EventHandler& core) : core_(core) {
  SetIcon(Quillmoran::applicationIcon());
  optionsButton_->Hide();
  // The hidden button must not widen the column beside the log.
  panel_->Layout();
  // The log is empty here, so the last line's range starts out empty at the insertion point.
  lineStart_ = lineEnd_ = logArea_->GetInsertionPoint();
}

void wxGUIMain::setStatusText(const std::string& text) { statusLine_->SetLabel(fromUtf8(text)); }

// The gauge's range is 0 to 100, so `percent` is shown as given, both in the bar and as text like
// "42%".
void wxGUIMain::setProgress(int percent) {
  gauge_->SetValue(percent);
  percentLabel_->SetLabel(wxString::Format("%d%%", percent));
}

void wxGUIMain::setPlayLabel(const std::string& text) { playButton_->SetLabel(fromUtf8(text)); }

// lineStart_ and lineEnd_ bound the last line written, newline included. For example, the log
// "a\n" has start 0 and end 2. Appending "b" inserts at 2, which sets start to 2 and end to 4.
// Replacing with "c" then rewrites 2 to 4, giving "a\nc\n". The offsets hold only because nothing
// else edits the read-only log.
void wxGUIMain::appendLine(const std::string& text, bool replaceLast) {
  const wxString line = fromUtf8(text) + "\n";
  if (replaceLast) {
    logArea_->Replace(lineStart_, lineEnd_, line);
  } else {
    logArea_->Replace(lineEnd_, lineEnd_, line);
    // The new line begins where the old text ended; lineEnd_ is then read back from the control.
    lineStart_ = lineEnd_;
  }
  lineEnd_ = logArea_->GetLastPosition();
}

// Puts the gauge into its moving, indeterminate display and shows `label` where the percentage
// would be.
void wxGUIMain::pulse(const std::string& label) {
  gauge_->Pulse();
  percentLabel_->SetLabel(fromUtf8(label));
}

void wxGUIMain::enablePlay(bool enable) { playButton_->Enable(enable); }

void wxGUIMain::disableLog() { logArea_->Disable(); }

void wxGUIMain::OnPlay(wxCommandEvent&) {
  core_.postEvent(Quillmoran::makeEvent<Quillmoran::Event>(Quillmoran::EVENT_PLAY));
}

void wxGUIMain::OnOptions(wxCommandEvent&) {
  // The dialog is modal and lives on the stack, so it is gone when this handler returns.
  wxGUIOptions dialog(this);
  // The core hears of the options only when they were saved with OK; a cancel posts nothing.
  if (dialog.ShowModal() == wxID_OK) {
    core_.postEvent(Quillmoran::makeEvent<Quillmoran::Event>(Quillmoran::EVENT_OPTIONS_SAVED));
  }
}

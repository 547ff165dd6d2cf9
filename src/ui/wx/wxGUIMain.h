#pragma once

#include <wx/frame.h>

#include <string>

class wxButton;
class wxGauge;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

namespace Quillmoran {
class EventHandler;
}

// The main window's controls and layout. Its handlers only let the toolkit
// carry on; wxGUIMain gives Play and Options their meaning.
class wxMainFrame : public wxFrame {
 public:
  wxMainFrame();

 protected:
  virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
  virtual void OnPlay(wxCommandEvent& event) { event.Skip(); }
  virtual void OnOptions(wxCommandEvent& event) { event.Skip(); }

  wxPanel* panel_ = nullptr;
  wxStaticBitmap* picture_ = nullptr;
  wxStaticText* statusLine_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxStaticText* percentLabel_ = nullptr;
  wxTextCtrl* logArea_ = nullptr;
  wxButton* playButton_ = nullptr;
  wxButton* optionsButton_ = nullptr;
};

// The main window: the picture, a status line, the gauge with its percent
// label, the log of files with a live speed line, and Play. It shows what
// the dispatcher sets and forwards Play to the core; nothing else.
class wxGUIMain : public wxMainFrame {
 public:
  explicit wxGUIMain(Quillmoran::EventHandler& core);

  void setStatusText(const std::string& text);
  // The gauge and the label beside it ("42%").
  void setProgress(int percent);
  void setPlayLabel(const std::string& text);
  // Writes `text` as a new last line, or over the current last line: a line
  // rewritten in place (the download speed) never makes the log grow.
  void appendLine(const std::string& text, bool replaceLast);
  // The gauge's indeterminate mode, with `label` in place of the percentage.
  void pulse(const std::string& label);
  void enablePlay(bool enable);
  void disableLog();

  // What the controls show, for tests and screenshots.
  wxStaticText* statusLine() const { return statusLine_; }
  wxGauge* gauge() const { return gauge_; }
  wxStaticText* percentLabel() const { return percentLabel_; }
  wxTextCtrl* logArea() const { return logArea_; }
  wxButton* playButton() const { return playButton_; }

 protected:
  void OnPlay(wxCommandEvent& event) override;
  void OnOptions(wxCommandEvent& event) override;

 private:
  Quillmoran::EventHandler& core_;
  // The current last line of the log runs from lineStart_ to lineEnd_.
  long lineStart_ = 0;
  long lineEnd_ = 0;
};

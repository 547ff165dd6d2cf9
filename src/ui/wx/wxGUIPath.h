#pragma once

#include <wx/dialog.h>

class wxButton;
class wxDirPickerCtrl;
class wxStaticText;
class wxStdDialogButtonSizer;

namespace Quillmoran {
class EventHandler;
}

// The folder dialog's controls and layout.
class wxChoosePath : public wxDialog {
 public:
  explicit wxChoosePath(wxWindow* parent);

 protected:
  virtual void OnCancel(wxCommandEvent& event) { event.Skip(); }
  virtual void OnOK(wxCommandEvent& event) { event.Skip(); }

  wxStaticText* explanation_ = nullptr;
  wxDirPickerCtrl* picker_ = nullptr;
  wxStdDialogButtonSizer* buttons_ = nullptr;
  wxButton* okButton_ = nullptr;
  wxButton* cancelButton_ = nullptr;
};

// Asks where the game is installed. It does not judge the folder: OK posts
// the field's text as EVENT_PATH_CHOSEN, every other way out (Cancel, Escape,
// the close box) posts EVENT_DIALOG_CANCELLED; the core checks the folder.
class wxGUIPath : public wxChoosePath {
 public:
  wxGUIPath(wxWindow* parent, Quillmoran::EventHandler& core);

  wxDirPickerCtrl* picker() const { return picker_; }

  // The folder proposed when the dialog opens.
  static wxString proposedFolder();

 protected:
  void OnCancel(wxCommandEvent& event) override;
  void OnOK(wxCommandEvent& event) override;

 private:
  Quillmoran::EventHandler& core_;
};

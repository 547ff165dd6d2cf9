/*
 * Builds the install-folder dialog and reports its outcome to the core. wxChoosePath creates the
 * explanation, a directory picker with a text field, and OK and Cancel, sizes the dialog, and
 * binds the buttons to its virtual handlers. wxGUIPath fills the picker with a folder under the
 * home directory and overrides both handlers to post an event through the EventHandler before
 * letting the dialog close. The folder is taken from the picker's text field as typed, with no
 * check here.
 */
#include "ui/wx/wxGUIPath.h"

#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>

#include "base/EventHandler.h"
#include "ui/Texts.h"

namespace {

wxString fromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

}  // namespace

wxChoosePath::wxChoosePath(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, fromUtf8(Quillmoran::translate(Quillmoran::TXT_SELECT_FOLDER)),
               wxDefaultPosition, wxSize(367, 139), wxDEFAULT_DIALOG_STYLE | wxDIALOG_NO_PARENT,
               "dialog") {
  using Quillmoran::translate;
  SetSizeHints(wxDefaultSize, wxDefaultSize);

  // Same grid pattern as the options dialog: only row 0 and column 0 grow, so extra room goes to
  // the explanation and picker.
  auto* dialogSizer = new wxFlexGridSizer(3, 1, 0, 0);
  dialogSizer->AddGrowableCol(0);
  dialogSizer->AddGrowableRow(0);
  dialogSizer->SetFlexibleDirection(wxBOTH);
  dialogSizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);

  auto* innerSizer = new wxFlexGridSizer(3, 1, 0, 0);
  innerSizer->AddGrowableCol(0);
  innerSizer->AddGrowableRow(0);
  innerSizer->SetFlexibleDirection(wxBOTH);
  innerSizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
  explanation_ = new wxStaticText(this, wxID_ANY,
                                  fromUtf8(translate(Quillmoran::TXT_FOLDER_EXPLANATION)),
                                  wxDefaultPosition, wxDefaultSize, 0, "staticText");
  explanation_->Wrap(340);
  innerSizer->Add(explanation_, 1, wxEXPAND | wxALL, 2);
  // wxDIRP_USE_TEXTCTRL gives the editable field that OnOK reads; wxDIRP_DIR_MUST_EXIST governs
  // the browse dialog, not text typed into the field.
  picker_ = new wxDirPickerCtrl(this, wxID_ANY, wxEmptyString,
                                fromUtf8(translate(Quillmoran::TXT_SELECT_FOLDER)),
                                wxDefaultPosition, wxDefaultSize,
                                wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST, wxDefaultValidator,
                                "dirpicker");
  innerSizer->Add(picker_, 0, wxEXPAND | wxALL, 2);
  dialogSizer->Add(innerSizer, 1, wxEXPAND | wxALL, 5);

  buttons_ = new wxStdDialogButtonSizer();
  okButton_ = new wxButton(this, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "button");
  buttons_->AddButton(okButton_);
  cancelButton_ = new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition,
                               wxDefaultSize, 0, wxDefaultValidator, "button");
  buttons_->AddButton(cancelButton_);
  buttons_->Realize();
  dialogSizer->Add(buttons_, 1, wxEXPAND | wxALL, 5);
  dialogSizer->Add(0, 3, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);

  SetSizer(dialogSizer);
  Layout();
  // The size is a minimum: this system's fonts may need more room.
  const wxSize best = GetBestSize();
  // 367 x 139 is the smallest size; fonts that need more make the dialog larger.
  SetSize(std::max(367, best.x), std::max(139, best.y));

  // Bound through wxChoosePath's virtual members, so the calls reach wxGUIPath's overrides.
  cancelButton_->Bind(wxEVT_BUTTON, &wxChoosePath::OnCancel, this);
  okButton_->Bind(wxEVT_BUTTON, &wxChoosePath::OnOK, this);
}

wxGUIPath::wxGUIPath(wxWindow* parent, Quillmoran::EventHandler& core)
    : wxChoosePath(parent), core_(core) {
  okButton_->SetDefault();
  picker_->SetPath(proposedFolder());
}

wxString wxGUIPath::proposedFolder() {
  const char* home = std::getenv("HOME");
  // With HOME unset or empty the base is empty and the proposal becomes "/Harrowfell"; with
  // HOME=/home/u it is "/home/u/Harrowfell".
  const wxString base = home != nullptr && *home != '\0' ? wxString::FromUTF8(home) : "";
  return base + "/Harrowfell";
}

void wxGUIPath::OnOK(wxCommandEvent& event) {
  // Read from the text field, so whatever the user typed is sent, existing folder or not.
  const wxString folder = picker_->GetTextCtrl()->GetValue();
  core_.postEvent(Quillmoran::makeEvent<Quillmoran::EventText>(Quillmoran::EVENT_PATH_CHOSEN,
                                                               folder.utf8_string()));
  // The event is posted first; the skip then lets the dialog's default handling close it.
  event.Skip();
}

void wxGUIPath::OnCancel(wxCommandEvent& event) {
  core_.postEvent(Quillmoran::makeEvent<Quillmoran::Event>(Quillmoran::EVENT_DIALOG_CANCELLED));
  event.Skip();
}

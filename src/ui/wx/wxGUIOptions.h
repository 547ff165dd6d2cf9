#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <string>

#include "ui/ProxyForm.h"

class wxButton;
class wxCheckBox;
class wxNotebook;
class wxPanel;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

// The options dialog's controls and layout: a proxy page and a bitrates
// page, OK, Apply and Cancel.
class wxOptionsDialog : public wxDialog {
 public:
  explicit wxOptionsDialog(wxWindow* parent);

 protected:
  virtual void OnProxyCheck(wxCommandEvent& event) { event.Skip(); }
  virtual void OnPortText(wxCommandEvent& event) { event.Skip(); }
  virtual void OnApplyButton(wxCommandEvent& event) { event.Skip(); }
  virtual void OnCancelButton(wxCommandEvent& event) { event.Skip(); }
  virtual void OnOKButton(wxCommandEvent& event) { event.Skip(); }

  wxNotebook* notebook_ = nullptr;
  wxPanel* proxyPage_ = nullptr;
  wxStaticText* proxyNote_ = nullptr;
  wxCheckBox* proxyCheck_ = nullptr;
  wxPanel* proxyPanel_ = nullptr;
  wxRadioButton* httpButton_ = nullptr;
  wxRadioButton* socks4Button_ = nullptr;
  wxRadioButton* socks5Button_ = nullptr;
  wxTextCtrl* hostField_ = nullptr;
  wxStaticText* hostError_ = nullptr;
  wxTextCtrl* portField_ = nullptr;
  wxTextCtrl* loginField_ = nullptr;
  wxTextCtrl* passwordField_ = nullptr;
  wxPanel* bitratesPage_ = nullptr;
  wxSpinCtrl* globalDownload_ = nullptr;
  wxSpinCtrl* globalUpload_ = nullptr;
  wxSpinCtrl* p2pDownload_ = nullptr;
  wxSpinCtrl* p2pUpload_ = nullptr;
  wxButton* okButton_ = nullptr;
  wxButton* applyButton_ = nullptr;
  wxButton* cancelButton_ = nullptr;
};

// Edits the proxy of the options record in memory: OK and Apply store the
// fields (the core saves the file once the dialog ends with OK). With the
// proxy enabled, a host that is neither a name nor an address keeps the
// dialog open with a message beside the field. The port field holds digits
// only. The four bitrates are shown greyed and written back unchanged.
class wxGUIOptions : public wxOptionsDialog {
 public:
  explicit wxGUIOptions(wxWindow* parent);

  // The controls, for tests and screenshots.
  wxNotebook* notebook() const { return notebook_; }
  wxCheckBox* proxyCheck() const { return proxyCheck_; }
  wxPanel* proxyPanel() const { return proxyPanel_; }
  wxTextCtrl* hostField() const { return hostField_; }
  wxStaticText* hostError() const { return hostError_; }
  wxTextCtrl* portField() const { return portField_; }
  wxTextCtrl* passwordField() const { return passwordField_; }
  wxPanel* bitratesPage() const { return bitratesPage_; }
  wxButton* okButton() const { return okButton_; }
  wxButton* applyButton() const { return applyButton_; }
  wxButton* cancelButton() const { return cancelButton_; }

 protected:
  void OnProxyCheck(wxCommandEvent& event) override;
  void OnPortText(wxCommandEvent& event) override;
  void OnApplyButton(wxCommandEvent& event) override;
  void OnOKButton(wxCommandEvent& event) override;

 private:
  // Controls -> held values -> options record; false (nothing stored) when
  // the host is refused.
  bool apply();
  void load();
  void show();

  Quillmoran::ProxyForm form_;
  int32_t globalDownloadRate_ = 0;
  int32_t globalUploadRate_ = 0;
  int32_t p2pDownloadRate_ = 0;
  int32_t p2pUploadRate_ = 0;
  std::string lastValidPortText_ = "8080";
};

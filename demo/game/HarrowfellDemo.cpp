// The demo's stand-in for the game: it shows the version its folder's games
// registry names, in a window when a display answers, else on the terminal.
// The window closes by itself after a few seconds, so the demo ends alone.

#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

constexpr int kShownSeconds = 8;

std::string installedVersion() {
  std::ifstream in("games.xml");
  std::stringstream text;
  text << in.rdbuf();
  std::smatch match;
  const std::string content = text.str();
  if (std::regex_search(content, match, std::regex("<version>([^<]*)</version>"))) {
    return match[1];
  }
  return "?";
}

class DemoGame : public wxApp {
 public:
  bool OnInit() override {
    const wxString title = "Harrowfell " + wxString::FromUTF8(installedVersion());
    auto* frame = new wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                              wxDEFAULT_FRAME_STYLE & ~wxRESIZE_BORDER);
    auto* panel = new wxPanel(frame);
    panel->SetBackgroundColour(wxColour(23, 19, 39));
    auto* label = new wxStaticText(panel, wxID_ANY, title);
    label->SetForegroundColour(wxColour(240, 192, 96));
    label->SetFont(label->GetFont().Scaled(3).Bold());
    // The toolkit measures the label in its old font until it is drawn.
    label->SetMinSize(label->GetTextExtent(title));
    auto* note = new wxStaticText(panel, wxID_ANY, "The demo game is running.");
    note->SetForegroundColour(wxColour(220, 220, 230));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(label, 0, wxALL | wxALIGN_CENTER, 30);
    sizer->Add(note, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER, 30);
    panel->SetSizerAndFit(sizer);
    frame->Fit();
    frame->Centre();
    frame->Show();
    timer_.Bind(wxEVT_TIMER, [frame](wxTimerEvent&) { frame->Close(); });
    timer_.StartOnce(kShownSeconds * 1000);
    return true;
  }

 private:
  wxTimer timer_;
};

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(DemoGame);

int main(int argc, char** argv) {
  std::printf("Harrowfell %s is running (demo game).\n", installedVersion().c_str());
  std::fflush(stdout);
  if (!hasDisplay()) return 0;
  wxLog::EnableLogging(false);  // no display after all: the line above says enough
  wxEntry(argc, argv);
  return 0;
}

/*
 * Defines the event type that the header declares, once for the program.
 */
#include "ui/wx/wxUIEvent.h"

namespace Quillmoran {

wxDEFINE_EVENT(wxEVT_QUILLMORAN_UI, wxUIEvent);

}  // namespace Quillmoran

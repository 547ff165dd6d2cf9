#pragma once

#include <wx/event.h>

#include "base/Event.h"

namespace Quillmoran {

class wxUIEvent;
wxDECLARE_EVENT(wxEVT_QUILLMORAN_UI, wxUIEvent);

// Carries one core event into the window's thread through the toolkit's
// thread-safe queue. The toolkit clones what it queues; a clone shares the
// same core event, which nobody changes once posted.
class wxUIEvent : public wxNotifyEvent {
 public:
  explicit wxUIEvent(EventPtr event)
      : wxNotifyEvent(wxEVT_QUILLMORAN_UI, 0), event_(std::move(event)) {}

  wxEvent* Clone() const override { return new wxUIEvent(*this); }
  const EventPtr& getEvent() const { return event_; }

 private:
  EventPtr event_;
};

}  // namespace Quillmoran

#pragma once

#include "base/Event.h"

namespace Quillmoran {

// The user interface as the core sees it. postEvent returns at once; the
// event is delivered later on the user interface's own thread.
class UICore {
 public:
  virtual ~UICore() = default;
  virtual void postEvent(EventPtr event) = 0;
  // Posts EVENT_CLOSE_UI to the user interface itself.
  virtual void close() = 0;
};

}  // namespace Quillmoran

#pragma once
// The service composes on the platform's printer under the service's own names.
#include "platform/printer.h"

namespace service {
using platform::PageOrientation;
using platform::PrintableArea;
using platform::PrinterList;
using platform::PrintTarget;
}  // namespace service

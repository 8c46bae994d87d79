#pragma once

namespace service {

// Program-wide switches that the main window and the request handler share.
struct ServiceState {
  // Set while the settings form is open: the request handler then answers every
  // request with status 0 and does nothing else.
  bool servicePaused = false;
};

}  // namespace service

#pragma once

namespace service {

// Program-wide switches that the main window and the request handler share.
struct ServiceState {
  // Set while the settings form is open: the request handler then does nothing
  // and refuses every request with a status the modality retries on (C-ECHO
  // is answered as always).
  bool servicePaused = false;
};

}  // namespace service

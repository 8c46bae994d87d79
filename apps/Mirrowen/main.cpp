#include "helpers/ui/helper_apps.h"

int main(int argc, char** argv) {
  return helpers::ui::runCloser(argc, argv, helpers::CloserKind::Mirrowen);
}

#include "ui/lumivar_app.h"

int main(int argc, char** argv) { return ui::runLumivar(argc, argv); }

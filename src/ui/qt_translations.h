#pragma once

namespace ui {

// Qt's own texts (file dialogs, standard buttons, the boxes' context menus) in
// Portuguese (Brazil), as the rest of the program speaks, whatever the machine's
// language. False when the translation is not installed (qt6-translations-l10n).
bool installQtTranslations();

}  // namespace ui

/*
 * Builds the settings dialog in code and keeps its widgets in step with a service::ConfigForm,
 * which holds the values and the rules. The small factory methods file the edits, combo boxes,
 * check boxes and buttons by object name in four hashes, and the same names are the keys of the
 * model's values, so pull and push can copy everything in plain loops. A command normally goes
 * through run: pull, the model call, push. While push writes the widgets, pushing_ keeps the check
 * boxes from starting commands of their own. The constructor must build the pages before it binds
 * the rules and pushes, because both look the controls up by name.
 */
#include "ui/frm_config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "service/product.h"
#include "ui/frm_diretorios.h"
#include "ui/frm_imagem.h"
#include "ui/frm_newinstance.h"
#include "ui/frm_senha1.h"
#include "ui/frm_timer.h"
#include "ui/numeric_box.h"
#include "ui/pictures.h"
#include "ui/screen_fit.h"

namespace ui {

namespace {

// Key filter limits of the numeric boxes: integer digits; the first two also pass "-".
struct NumericBox {
  // Object name of a line edit. bindRules looks it up in edits_ and uses the result untested, so a
  // name listed here must belong to a box that one of the page builders creates.
  const char* name;
  int digits;
  bool minus;
};
constexpr NumericBox kNumericBoxes[] = {
    {"LB_WID", 5, true},           {"LB_LEV", 5, true},   {"txt_porta_local", 5, false},
    {"txt_menusolimite", 10, false}, {"txt_nivel", 3, false}, {"txt_time2", 3, false},
};
// Boxes whose content the model checks when the focus leaves them. Each one also has to stand in
// kNumericBoxes, because bindRules installs the event filter that sees the focus change on the
// boxes of that table alone.
constexpr const char* kRangeBoxes[] = {"txt_menusolimite", "txt_nivel", "txt_time2"};

// Labels enter none of the hashes, so pull and push never touch them. The parent given here is
// temporary in most uses: adding the label to a group's grid moves it under that group box.
QLabel* label(QWidget* parent, const QString& text, const char* name = nullptr) {
  auto* l = new QLabel(text, parent);
  if (name) l->setObjectName(QString::fromLatin1(name));
  return l;
}

// Appends a titled box to the page's layout, which must already exist, and points the caller's
// grid at the new box. The builders reuse one grid pointer, so whatever they add after this call
// lands in the newest group at coordinates that start again from row 0, column 0.
QGroupBox* group(QWidget* page, const QString& title, QGridLayout*& grid) {
  auto* g = new QGroupBox(title, page);
  grid = new QGridLayout(g);
  page->layout()->addWidget(g);
  return g;
}

// Captions hold accented letters stored as UTF-8. Read as Latin-1, the two bytes of "ã" would show
// as two characters; object names without accents can go through fromLatin1.
QString S(const char* text) { return QString::fromUtf8(text); }

// The boxes the form's logic asks from, where the caller gave none.
service::ConfigFormEnv withDialogs(service::ConfigFormEnv env, QWidget* parent) {
  // Only the dialog's pointer is stored here; it is used when the question is asked. That allows
  // the call from the constructor's initialiser list, where the QDialog base already exists but no
  // widget does.
  if (!env.askNewPassword) env.askNewPassword = [parent] { return FrmSenhaNova::askNewPassword(parent); };
  return env;
}

}  // namespace

// The handoff is kept by reference and has to outlive the dialog. Environment and hooks are moved
// in, and an empty hook is resolved at the moment its button is pressed, not here.
FrmConfig::FrmConfig(service::ConfigFormEnv env, service::FormHandoff& handoff, FrmConfigHooks hooks,
                     QWidget* parent)
    : QDialog(parent), form_(withDialogs(std::move(env), this)), handoff_(handoff), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("Frm_config"));
  setWindowTitle(S("Módulo de configuração geral"));
  setModal(true);

  auto* outer = new QVBoxLayout(this);
  auto* tabs = new QHBoxLayout;
  outer->addLayout(tabs);
  pages_ = new QStackedWidget(this);
  outer->addWidget(pages_);
  // Each page scrolls on its own, so on a screen shorter than the form its
  // buttons stay in sight and every page opens at its top.
  const char* pageNames[] = {"pic_impressoras", "pic_dicom", "pic_ajustes"};
  QWidget* pages[3];
  QSize pagesSize;
  for (int i = 0; i < 3; ++i) {
    auto* scroll = new QScrollArea(pages_);
    scroll->setObjectName(QString::fromLatin1(pageNames[i]));
    // The pages are still empty when they are put into their scroll areas. A resizable one follows
    // the groups added later and the width of the view; otherwise the page would stay at the size
    // it had here.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    pages[i] = new QWidget(scroll);
    new QVBoxLayout(pages[i]);
    scroll->setWidget(pages[i]);
    pages_->addWidget(scroll);
  }
  // The index is the place in pageNames: 0 printing, 1 DICOM and processes, 2 settings. The
  // builder calls below use the same order, so the three have to change together.
  tabs->addWidget(button(this, "Command18", S("IMPRESSÃO"), [this] { showPage(0); }));
  tabs->addWidget(button(this, "Command19", S("DICOM e PROCESSOS"), [this] { showPage(1); }));
  tabs->addWidget(button(this, "Command55", S("AJUSTES E RECURSOS"), [this] { showPage(2); }));
  buildPrintingPage(pages[0]);
  buildDicomPage(pages[1]);
  buildSettingsPage(pages[2]);
  // The stretch comes after the last group and takes up spare height, so on a tall window the
  // groups stay together at the top instead of spreading out.
  for (QWidget* page : pages) static_cast<QVBoxLayout*>(page->layout())->addStretch();

  auto* bottom = new QHBoxLayout;
  outer->addLayout(bottom);
  bottom->addStretch();
  bottom->addWidget(button(this, "Cmd_Ok", S("Gravar"), [this] { save(); }));
  bottom->addWidget(button(this, "Cmd_Finalizar", S("Cancelar"), [this] { reject(); }));

  // From here a change of a check box runs a model rule. The first push below sets many boxes, and
  // the pushing_ test in the handler is what keeps those changes from counting as the user's.
  bindRules();
  form_.open();
  // The printer names are known after open(), too late for combo(), which fills a list at
  // creation. They go in before push because filling an empty combo box selects its first entry;
  // push then puts the model's own text over that.
  combos_.value(QStringLiteral("AETPTRINTER(0)"))->addItems(form_.printerEntries);
  push();
  if (form_.values.checked(QStringLiteral("chk_logo"))) showLogo();
  showPage(0);

  // The whole pages where the screen has room for them, else as much as it has.
  for (QWidget* page : pages) pagesSize = pagesSize.expandedTo(page->sizeHint());
  // The dialog's hint less that of the page stack is the room taken by tabs, buttons and margins.
  // With hints of 700 x 500 and 600 x 400 that is 100 x 100, so pages needing at most 750 x 900
  // ask for 850 x 1000. Width and height may come from different pages.
  QSize natural = sizeHint() - pages_->sizeHint() + pagesSize;
  // If the screen cuts the height, a vertical scroll bar appears and takes width from the page.
  // This reserve keeps it from calling up a horizontal bar as well.
  natural.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  resize(fittedToScreen(this, natural));
}

// The name is both the widget's object name and its key in the model. A second control of the same
// kind and name would replace the first in the hash, and the first would then drop out of pull and
// push without any sign. The same holds for check, combo and button.
QLineEdit* FrmConfig::edit(QWidget* parent, const char* name, const QString& text) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(QString::fromLatin1(name));
  edits_.insert(e->objectName(), e);
  return e;
}

QCheckBox* FrmConfig::check(QWidget* parent, const char* name, const QString& caption) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(QString::fromLatin1(name));
  checks_.insert(c->objectName(), c);
  return c;
}

// The entries are chosen by object name, so a new combo box needs its list in
// service::configComboEntries. An editable box takes free text; in a fixed one push has to add a
// value that the list lacks.
QComboBox* FrmConfig::combo(QWidget* parent, const char* name, bool editable) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setEditable(editable);
  c->addItems(service::configComboEntries(c->objectName()));
  combos_.insert(c->objectName(), c);
  return c;
}

// Every button made here is filed in buttons_, the page tabs, Gravar and Cancelar included. push
// asks form_.isEnabled about each of these names, so the model decides whether any of them can be
// pressed.
QPushButton* FrmConfig::button(QWidget* parent, const char* name, const QString& caption,
                               std::function<void()> action) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  // Enter in a text box must never press a button of the form.
  b->setAutoDefault(false);
  b->setDefault(false);
  connect(b, &QPushButton::clicked, this, std::move(action));
  buttons_.insert(b->objectName(), b);
  return b;
}

void FrmConfig::buildPrintingPage(QWidget* page) {
  QGridLayout* g = nullptr;
  group(page, S(" Impressora"), g);
  g->addWidget(combo(page, "AETPTRINTER(0)", true), 0, 0, 1, 3);
  // Column 3 is free because the printer box spans columns 0 to 2. The mark starts hidden and push
  // shows it once the model reports the printer as found.
  printerMark_ = label(page, {}, "imgprt(0)");
  printerMark_->setPixmap(indicatorPixmap(QColor(40, 170, 60)));
  printerMark_->setToolTip(QStringLiteral(">> Test printer ok !!!"));
  printerMark_->hide();
  g->addWidget(printerMark_, 0, 3);
  g->addWidget(check(page, "chk_backcolor", S("Backcolour = Preto  [ Fundo da impressão ].")), 1, 0, 1, 4);
  g->addWidget(check(page, "chk_ColorBasic", S("Basic Color Image Box (Pré definido)")), 2, 0, 1, 4);
  g->addWidget(check(page, "chk_lutadd", S("Atribuir LUT. as imagens recebidas.")), 3, 0, 1, 4);
  g->addWidget(check(page, "chk_bmp", S("Converter as imagens em BMP")), 4, 0, 1, 4);
  g->addWidget(check(page, "chk_invert", S("Inverter - Negativo")), 5, 0, 1, 4);
  g->addWidget(check(page, "chk_orientar", S("Desabilitar a orientação do papel enviada pelo Remoto...  [Fixar em Retrato]")), 6, 0, 1, 4);
  g->addWidget(check(page, "chk_copias", S("Desabilitar a quantidade de cópias enviada pelo Remoto...")), 7, 0, 1, 4);
  g->addWidget(button(page, "cmd_imagem", S("Verificar imagem"), [this] {
                 // The pull comes first so the viewer opens the folder as it now stands in the
                 // box, even if it was never saved. Width and level go to the model only when the
                 // viewer reports that they were assigned.
                 pull();
                 QString width, level;
                 const QString folder = form_.values.text(QStringLiteral("txt_localimg"));
                 const bool assigned = hooks_.openImageViewer ? hooks_.openImageViewer(this, folder, &width, &level)
                                                              : FrmImagem::open(this, folder, &width, &level);
                 if (assigned) run([&] { form_.captureWidthLevel(width, level); });
               }),
               8, 0);

  group(page, S("Compensação de janelamento (Balanço W\\L)"), g);
  g->addWidget(label(page, S("W. :")), 0, 0);
  g->addWidget(edit(page, "LB_WID"), 0, 1);
  g->addWidget(label(page, S("L. :")), 0, 2);
  g->addWidget(edit(page, "LB_LEV"), 0, 3);
  g->addWidget(button(page, "Command4", S("Capturar do ajuste realizado..."), [this] {
                 // This hook has no form to fall back on: without it two empty strings go to
                 // captureWidthLevel, and the model decides what they mean.
                 const auto wl = hooks_.mainWidthLevel ? hooks_.mainWidthLevel() : std::pair<QString, QString>{};
                 run([&] { form_.captureWidthLevel(wl.first, wl.second); });
               }),
               0, 4);
  g->addWidget(check(page, "chk_habajust", S("Habilitar o ajuste de balanço [W\\L] no painel principal.")), 1, 0, 1, 5);
  g->addWidget(check(page, "chk_contcomp", S("Ativar controle de compensação.")), 2, 0, 1, 5);

  group(page, S(" Logotipo e Texto inicial (Cabeçalho)"), g);
  g->addWidget(label(page, S("Logo : ")), 0, 0);
  g->addWidget(edit(page, "txt_logo"), 0, 1, 1, 2);
  g->addWidget(button(page, "Command1", S("..."), [this] {
                 const QString file = hooks_.chooseLogoFile
                                          ? hooks_.chooseLogoFile(this)
                                          : QFileDialog::getOpenFileName(this, service::programTitle(), QString(),
                                                                         S("Imagens (*.bmp *.png *.jpg *.jpeg *.gif);;Todos (*)"));
                 // A cancelled choice reaches the model as an empty string. The preview is drawn
                 // after run because showLogo asks the model, not the text box, which picture to
                 // show, and it does so whether or not the logo is ticked as active.
                 run([&] { form_.logoChosen(file); });
                 showLogo();
               }),
               0, 3);
  g->addWidget(check(page, "chk_logo", S("Ativar")), 0, 4);
  g->addWidget(combo(page, "posicion"), 1, 1);
  g->addWidget(label(page, S("Compensação (Dimensão) :")), 1, 2);
  g->addWidget(combo(page, "cbo_dimensaologo"), 1, 3, 1, 2);
  // The logo preview goes by the object name the form's controls are known by.
  logoPreview_ = label(page, {}, "ImageEnX1");
  logoPreview_->setFixedSize(120, 60);
  logoPreview_->setFrameShape(QFrame::Box);
  logoPreview_->setAlignment(Qt::AlignCenter);
  g->addWidget(logoPreview_, 0, 5, 3, 1);
  g->addWidget(check(page, "chk_inicio", S("Ativar a impressão :")), 2, 0);
  g->addWidget(edit(page, "txt_inicio"), 2, 1, 1, 3);
  g->addWidget(combo(page, "cbo_posinicio"), 2, 4);

  group(page, S(" Rodapé"), g);
  g->addWidget(check(page, "chk_rodape", S("Ativar")), 0, 0);
  g->addWidget(edit(page, "txt_rodape"), 0, 1);
  g->addWidget(label(page, S("Posição :")), 0, 2);
  g->addWidget(combo(page, "cbo_posrodape"), 0, 3);

  group(page, S(" Utilização em Papel Timbrado"), g);
  g->addWidget(check(page, "Chk_papeltimbrado", S("Ativar ")), 0, 0);
  g->addWidget(label(page, S("Titulo (Linhas) :")), 0, 1);
  g->addWidget(edit(page, "txt_tit"), 0, 2);
  const std::pair<const char*, const char*> counts[] = {{"tit_mais", "+"}, {"tit_menos", "-"}, {"rod_mais", "+"}, {"rod_menos", "-"}};
  int column = 3;
  for (const auto& [name, caption] : counts) {
    // Copied into the click handler, which outlives this loop. The variable hides the method of
    // the same name, hence the explicit this-> in the call below.
    const QString button = QString::fromLatin1(name);
    // Columns 3 and 4 take the title's plus and minus. At 5 the footer's label and box come in
    // between at 5 and 6, and the count jumps to 7, so the footer's buttons land in 7 and 8.
    if (column == 5) {
      g->addWidget(label(page, S("Rodapé (Linhas) :")), 0, 5);
      g->addWidget(edit(page, "txt_rod"), 0, 6);
      column = 7;
    }
    g->addWidget(this->button(page, name, QString::fromLatin1(caption), [this, button] { run([&] { form_.lineCountButton(button); }); }),
                 0, column++);
  }
}

void FrmConfig::buildDicomPage(QWidget* page) {
  QGridLayout* g = nullptr;
  group(page, S(" DICOM"), g);
  g->addWidget(label(page, S("AET:")), 0, 0);
  g->addWidget(edit(page, "txt_aet_local"), 0, 1);
  g->addWidget(label(page, S("IP:")), 0, 2);
  g->addWidget(edit(page, "txt_ip_local"), 0, 3);
  g->addWidget(label(page, S("Porta:")), 0, 4);
  g->addWidget(edit(page, "txt_porta_local"), 0, 5);
  g->addWidget(label(page, S("Descrição:")), 1, 0);
  g->addWidget(edit(page, "txt_descricao"), 1, 1, 1, 5);
  g->addWidget(check(page, "chk_status", S("Cancelar o envio de Status para os remotos.   [Agfa - Antigo]")), 2, 0, 1, 6);
  g->addWidget(check(page, "chk_logarevento", S("Gerar 'Log'.")), 3, 0, 1, 3);
  g->addWidget(check(page, "chk_validarimp", S(" [LOG] Validar impressora a cada processo de impressão.")), 3, 3, 1, 3);

  group(page, S(" Processos"), g);
  g->addWidget(label(page, S("Executável Principal :")), 0, 0);
  // The box is made, locked and then fetched back from edits_ for the grid, since setReadOnly
  // returns nothing. The user cannot type in it, but push still writes the model's value into it.
  edit(page, "executavel1")->setReadOnly(true);
  g->addWidget(edits_.value(QStringLiteral("executavel1")), 0, 1);
  g->addWidget(label(page, S("Executavel de apoio :")), 0, 2);
  g->addWidget(edit(page, "executavel2"), 0, 3);
  g->addWidget(label(page, S("Limite em Bytes :")), 1, 0);
  g->addWidget(edit(page, "txt_menusolimite"), 1, 1);
  g->addWidget(button(page, "Command2", S("Padrão"), [this] { run([this] { form_.serviceProcessDefaults(); }); }), 1, 3);
  auto* level = label(page, S("Tempo de verificação de serviço realizado :"));
  const QString levelTip = S(">> T.E. = Corresponde a escala de (15 segundos) de verificação de termino de impressão "
                             "para verificar memória e reiniciar o aplicativo...");
  level->setToolTip(levelTip);
  g->addWidget(level, 2, 0);
  g->addWidget(edit(page, "txt_nivel"), 2, 1);
  edits_.value(QStringLiteral("txt_nivel"))->setToolTip(levelTip);
  auto* back = label(page, S("Tempo de verificação de retorno da reinicialização do processo :"));
  const QString backTip = S(">> T.R. = Corresponde aos segundos para reiniciar o aplicativo após seu fechamento...");
  back->setToolTip(backTip);
  g->addWidget(back, 3, 0);
  g->addWidget(edit(page, "txt_time2"), 3, 1);
  edits_.value(QStringLiteral("txt_time2"))->setToolTip(backTip);
  g->addWidget(check(page, "chk_memativi", S("Ativar reinicialização do sistema em memória superior ao limitado.")), 4, 0, 1, 4);
  g->addWidget(check(page, "chk_improdape", S("Ativar processo de limpeza - Dovrane (Tempo / Limite)")), 5, 0, 1, 2);
  g->addWidget(button(page, "Command11", S("Verificar FRAMEWORK"), [this] { run([this] { form_.frameworkCheck(); }); }), 5, 2);
  g->addWidget(button(page, "Command6", S("Testar"), [this] { run([this] { form_.cleanerTest(); }); }), 5, 3);

  group(page, S(" Instâncias"), g);
  g->addWidget(label(page, S("Criar instância somente na pasta de origem..."), "Label18"), 0, 0);
  // Goes to createInstance directly rather than through run, because the outcome of the check
  // decides what follows. Whether the button is seen at all is set in push.
  g->addWidget(button(page, "cmd_instancia", S("Criar Instância"), [this] { createInstance(); }), 0, 1);
}

void FrmConfig::buildSettingsPage(QWidget* page) {
  QGridLayout* g = nullptr;
  group(page, S(" Acesso e imagens"), g);
  g->addWidget(check(page, "chk_senha1", S("Pedir senha do mês para acesso ao módulo.")), 0, 0, 1, 3);
  g->addWidget(check(page, "chk_gravarimg", S("Gravar temporariamente as imagens...")), 1, 0, 1, 3);
  g->addWidget(label(page, S("Local : ")), 2, 0);
  g->addWidget(edit(page, "txt_localimg"), 2, 1);
  g->addWidget(button(page, "Button6", S("Definir local..."), [this] {
                 // The order matters. pull hands typed values to the model, beforeFolderChooser
                 // prepares the handoff, the dialog works on it, and run then pulls once more
                 // before afterFolderChooser takes the answer. What the first step wrote into a
                 // bound control's value would be lost in that second pull, so the answer has to
                 // travel in handoff_. The time picker below works the same way.
                 pull();
                 form_.beforeFolderChooser(handoff_);
                 if (hooks_.pickFolder)
                   hooks_.pickFolder(this, handoff_);
                 else
                   FrmDiretorios::pickFolder(this, handoff_);
                 run([this] { form_.afterFolderChooser(handoff_); });
               }),
               2, 2);

  group(page, S(" Advertências"), g);
  g->addWidget(check(page, "chk_logon", S("Desligar os recursos de advertências programadas - DEBUG R-Time")), 0, 0);
  g->addWidget(check(page, "chk_loggrav", S("Fechar a aplicação após erros ou advertências com perda de sinal.")), 1, 0);
  g->addWidget(button(page, "Command10", S("Padrão"), [this] { run([this] { form_.warningDefaults(); }); }), 0, 1);

  group(page, S(" Agendamento"), g);
  g->addWidget(check(page, "chk_ativaragenda", S("Ativar o agendamento de desativação programada:")), 0, 0, 1, 3);
  // The button names do not follow the slot numbers, so the table joins them: slot 1 has Command5,
  // slot 2 Command7, slot 3 Command8 and slot 4 Command9.
  const char* timeButtons[] = {"Command5", "Command7", "Command8", "Command9"};
  for (int n = 1; n <= 4; ++n) {
    // qPrintable points into a temporary string that lives to the end of this statement. That is
    // long enough, because check copies the name into a QString.
    g->addWidget(check(page, qPrintable(QStringLiteral("Chhora%1").arg(n)), QStringLiteral("%1 :").arg(n)), n, 0);
    auto* time = edit(page, qPrintable(QStringLiteral("hora%1").arg(n)));
    time->setReadOnly(true);  // set through the picker, always in HH:MM:SS
    g->addWidget(time, n, 1);
    g->addWidget(button(page, timeButtons[n - 1], S("..."), [this, n] {
                   pull();
                   form_.beforeTimePicker(n, handoff_);
                   if (hooks_.pickTime)
                     hooks_.pickTime(this, handoff_);
                   else
                     FrmTimer::pickTime(this, handoff_);
                   run([this, n] { form_.afterTimePicker(n, handoff_); });
                 }),
                 n, 2);
  }

  group(page, S(" Usuário"), g);
  g->addWidget(check(page, "Chk_user", S("Ativar utilização somente no usuário abaixo:")), 0, 0, 1, 3);
  g->addWidget(edit(page, "txt_user"), 1, 0);
  g->addWidget(button(page, "Command15", S("Validar Usuário Atual"), [this] { run([this] { form_.useCurrentUser(); }); }), 1, 1);
  g->addWidget(button(page, "Command16", S("Verificar quem esta logado"), [this] { run([this] { form_.showCurrentUser(); }); }), 1, 2);
}

// Runs once, after the page builders have filled checks_ and edits_; a box created later would
// have neither a rule nor a key filter.
void FrmConfig::bindRules() {
  for (auto it = checks_.cbegin(); it != checks_.cend(); ++it) {
    const QString name = it.key();
    connect(it.value(), &QCheckBox::toggled, this, [this, name] {
      // toggled also fires when push sets a box. Without this return the nested run would pull in
      // the middle of a push: boxes not yet reached still show their old state, and that state
      // would overwrite the new values in the model.
      if (pushing_) return;
      run([this, name] { form_.checkChanged(name); });
    });
  }
  for (const NumericBox& b : kNumericBoxes) edits_.value(QString::fromLatin1(b.name))->installEventFilter(this);
}

bool FrmConfig::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (!box) return QDialog::eventFilter(watched, event);
  const QString name = box->objectName();
  // Losing the focus to another window counts as leaving the box too, so leaveBox can run while
  // the user has merely switched programs. The event is passed on afterwards, since the line edit
  // needs it to end its editing state.
  if (event->type() == QEvent::FocusOut) {
    for (const char* range : kRangeBoxes)
      if (name == QLatin1String(range)) run([this, &name] { form_.leaveBox(name); });
    return QDialog::eventFilter(watched, event);
  }
  // A true result swallows the key, so a refused character never reaches the box. Keys the filter
  // lets through, and other events, go on to the base class.
  for (const NumericBox& b : kNumericBoxes)
    if (name == QLatin1String(b.name) && filterNumericKeyPress(box, event, b.digits, 0, b.minus)) return true;
  return QDialog::eventFilter(watched, event);
}

// The widgets win: every bound value in the model is overwritten, those of disabled and read-only
// controls included. A value changed in the model has to be pushed before the next pull, or it is
// lost.
void FrmConfig::pull() {
  for (auto it = edits_.cbegin(); it != edits_.cend(); ++it) form_.values.setText(it.key(), it.value()->text());
  for (auto it = combos_.cbegin(); it != combos_.cend(); ++it) form_.values.setText(it.key(), it.value()->currentText());
  for (auto it = checks_.cbegin(); it != checks_.cend(); ++it) form_.values.setChecked(it.key(), it.value()->isChecked());
}

// Writes the whole model back, whatever the command changed, because one rule may alter, enable or
// disable several other controls.
void FrmConfig::push() {
  pushing_ = true;
  for (auto it = edits_.cbegin(); it != edits_.cend(); ++it) {
    const QString text = form_.values.text(it.key());
    // Setting the text moves the cursor to the end and drops the selection and the undo history,
    // so a box that already shows the right text is left alone.
    if (it.value()->text() != text) it.value()->setText(text);
  }
  for (auto it = combos_.cbegin(); it != combos_.cend(); ++it) {
    QComboBox* c = it.value();
    const QString text = form_.values.text(it.key());
    if (c->isEditable()) {
      if (c->currentText() != text) c->setCurrentText(text);
      continue;
    }
    int index = c->findText(text);
    // A value of the file that is not in the list stands as it was read.
    if (index < 0 && !text.isEmpty()) {
      c->addItem(text);
      index = c->count() - 1;
    }
    // The index is -1 when the model's text is empty and the list has no empty entry; the box then
    // shows no choice instead of keeping an earlier one.
    c->setCurrentIndex(index);
  }
  for (auto it = checks_.cbegin(); it != checks_.cend(); ++it) it.value()->setChecked(form_.values.checked(it.key()));
  for (auto it = checks_.cbegin(); it != checks_.cend(); ++it) it.value()->setEnabled(form_.isEnabled(it.key()));
  for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it) it.value()->setEnabled(form_.isEnabled(it.key()));
  buttons_.value(QStringLiteral("cmd_instancia"))->setVisible(form_.instanceButtonVisible);
  // The mark is set when the form opens; nothing hides it again.
  if (form_.printerFound) printerMark_->show();
  pushing_ = false;
}

// The pull lets the command work on what the user sees, and it also protects typing: without it,
// push would put older model values over text not yet taken in.
void FrmConfig::run(const std::function<void()>& command) {
  pull();
  command();
  push();
}

// Takes the name the model gives for a failed check and looks among edits, combo boxes and check
// boxes, in that order. An empty or unknown name leaves page and focus as they are.
void FrmConfig::focusOn(const QString& control) {
  if (control.isEmpty()) return;
  QWidget* w = edits_.value(control);
  if (!w) w = combos_.value(control);
  if (!w) w = checks_.value(control);
  if (!w) return;
  // The field's page comes forward, so the focus lands where the user sees it.
  for (int i = 0; i < pages_->count(); ++i)
    if (pages_->widget(i)->isAncestorOf(w)) showPage(i);
  w->setFocus();
  // Works on the page now in front, so it relies on the loop above having changed it. It scrolls a
  // long page until the field is in view.
  if (auto* scroll = qobject_cast<QScrollArea*>(pages_->currentWidget())) scroll->ensureWidgetVisible(w);
}

void FrmConfig::showLogo() {
  const std::optional<QImage> picture = form_.logoPreview();
  // After a cancel or a file that cannot be read, the old picture would stand
  // for a logo that is not the one chosen.
  if (!picture) {
    logoPreview_->clear();
    return;
  }
  // Fits the picture into the 120 x 60 box without distorting it: one of 400 x 100 becomes 120 x
  // 30.
  logoPreview_->setPixmap(QPixmap::fromImage(*picture).scaled(logoPreview_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void FrmConfig::showPage(int index) { pages_->setCurrentIndex(index); }

// The steps of run are written out because the result is needed afterwards. push comes before the
// focus so that the user lands on a form showing the values as the check left them. Nothing here
// closes the dialog after a passed save.
void FrmConfig::save() {
  pull();
  const service::ConfigCheck result = form_.save();
  push();
  if (!result.passed) focusOn(result.focus);
}

// The check runs on the current widgets, and a failure stops before the new form opens. The lines
// handed over come from the model after the pull, so they include changes that have not been
// saved.
void FrmConfig::createInstance() {
  pull();
  const service::ConfigCheck result = form_.checkForInstance();
  push();
  if (!result.passed) {
    focusOn(result.focus);
    return;
  }
  const QString folder = form_.env().programFolder;
  if (hooks_.openNewInstance)
    hooks_.openNewInstance(this, folder, form_.currentLines());
  else
    FrmNewInstance::open(this, folder, form_.currentLines());
}

}  // namespace ui

/*
 * Lays out the main window of the print service and ties its widgets, timers and DICOM viewer to a
 * service::ServiceCore, which does the work and reports back through callbacks. The constructor
 * creates the controls first, then the core that writes to some of them, and last the connections.
 * load() then reads the settings, shows them, opens the port, puts the icon in the notification
 * area and starts the memory timer; an exception on the way is reported and makes it return false.
 * Controls are found again by object name, so the names given in buildControls are a contract with
 * the rest of the code. Closing the window hides or minimises it, while endProgram stops the
 * timers and leaves.
 */
#include "ui/frm_demo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <cstdio>
#include <stdexcept>

#include "platform/printing/qt_print_target.h"
#include "platform/system.h"
#include "service/formposition.h"
#include "service/log_snapshot.h"
#include "service/page_composer.h"
#include "service/product.h"
#include "service/settings_reader.h"
#include "service/startup.h"
#include "service/tray.h"
#include "ui/frm_sobre.h"
#include "ui/pictures.h"

namespace ui {
namespace {

// Height with just the top strip in view. At 15 twips per pixel it is 93 pixels: the row of
// buttons ends at 88 and the next controls begin at 100, so they fall below the edge.
constexpr int kCompactHeightTwips = 1395;
constexpr int kFormWidthPx = 784;

// Places the label by fixed coordinates in the window; no layout moves it later. The name is what
// findChild looks for, and most callers use the result without testing it, so a rename has to be
// made everywhere at once.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QRect geometry,
                  const QString& tip = {}) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setGeometry(geometry);
  if (!tip.isEmpty()) l->setToolTip(tip);
  return l;
}

QLabel* makeImage(QWidget* parent, const QString& name, const QColor& colour, QPoint at, bool visible,
                  const QString& tip = {}) {
  auto* l = makeLabel(parent, name, {}, QRect(at, QSize(18, 18)), tip);
  l->setPixmap(indicatorPixmap(colour));
  // An explicit hide lasts: when the window itself is shown, the child stays hidden until some
  // code shows it. Children without one appear together with their window.
  l->setVisible(visible);
  return l;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption, QRect geometry,
                        const QString& tip = {}) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setGeometry(geometry);
  if (!tip.isEmpty()) b->setToolTip(tip);
  return b;
}

// Changes one role in a copy of the widget's palette, the one a label draws its text with, and
// leaves the other colours as they were.
void setTextColour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  w->setPalette(p);
}

// Pictures and labels that answer a click (left button released over them) or
// a double-click, as the buttons do.
class MouseAction final : public QObject {
 public:
  // The object becomes a child of its target and is deleted with it, which is why callers create
  // it with new and keep no pointer. The type has to be a mouse event type, because the filter
  // casts on the strength of it.
  MouseAction(QWidget* target, QEvent::Type type, std::function<void()> action)
      : QObject(target), target_(target), type_(type), action_(std::move(action)) {
    target->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != type_) return false;
    const auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() != Qt::LeftButton) return false;
    // Letting go outside the picture cancels the click, as with a real button. A double-click
    // needs no such test, since it is reported where the button goes down.
    if (type_ == QEvent::MouseButtonRelease && !target_->rect().contains(m->position().toPoint())) return false;
    action_();
    // The event is never swallowed, so the label and other filters still get it after the action
    // has run.
    return false;
  }

 private:
  QWidget* target_;
  QEvent::Type type_;
  std::function<void()> action_;
};

QTimer* makeTimer(QObject* parent, const char* name, int ms) {
  auto* t = new QTimer(parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setInterval(ms);
  return t;
}

}  // namespace

// The environment is kept by reference and has to outlive the window. Nothing is read from the
// settings or listened to here; that is left to load().
FrmDemo::FrmDemo(StartEnv& env, Options options, QWidget* parent)
    : QWidget(parent), env_(env), opts_(std::move(options)) {
  setObjectName(QStringLiteral("frmDemo"));
  setWindowTitle(service::programTitle());
  setWindowIcon(QIcon(programIconPixmap()));
  viewer_ = new dicom::Viewer(this);
  viewer_->setObjectName(QStringLiteral("Viewer"));
  // makeTimer sets the interval but starts nothing. timermem_ ticks every 10 seconds once load()
  // has succeeded; the other two run when the core turns them on through their switches.
  timermem_ = makeTimer(this, "timermem", 10000);
  timer1_ = makeTimer(this, "Timer1", 1024);
  timer2_ = makeTimer(this, "Timer2", 1024);
  // Has to come before the core is put together: it creates the log box behind logger_ and the
  // timer1led mark that the first switch shows and hides.
  buildControls();

  platform::PrintTarget* printer = opts_.printer;
  // With no printer among the options the window owns one that works in the "pdf" folder below the
  // program folder. ownPrinter_ stays empty otherwise, and that is tested again further down.
  if (!printer) {
    ownPrinter_ = std::make_unique<platform::QtPrintTarget>(QDir(env_.folder).filePath(QStringLiteral("pdf")));
    printer = ownPrinter_.get();
  }
  timer1Switch_ = std::make_unique<service::QtTimerSwitch>(
      *timer1_, [this](bool on) { findChild<QWidget*>(QStringLiteral("timer1led"))->setVisible(on); });
  timer2Switch_ = std::make_unique<service::QtTimerSwitch>(*timer2_);
  // Filled by position, so the values must stay in the order of the struct's fields. Logger,
  // printer and both switches are dereferenced here and therefore have to exist by now.
  service::ServiceCoreDeps deps{env_.folder, env_.clock, env_.formats, env_.messages, *logger_, *printer,
                                *timer1Switch_, *timer2Switch_};
  deps.removeTrayIcon = [this] { tray_.reset(); };
  deps.endProgram = [this] { endProgram(); };
  deps.saveFormPosition = [this] { return saveFormPosition(); };
  deps.countersChanged = [this](const service::PrintCounters& c) { showCounters(c); };
  deps.processEvents = [] { QCoreApplication::processEvents(); };
  deps.drainAssociations = [this](int timeoutMs) { return viewer_->drain(timeoutMs); };
  deps.resumeAccepting = [this] { viewer_->resumeAccepting(); };
  // Set only when the options carry one, so that an empty option does not wipe out a default the
  // struct may have. The launcher is passed on as it is.
  if (opts_.measure) deps.measure = opts_.measure;
  deps.launcher = opts_.launcher;
  core_ = std::make_unique<service::ServiceCore>(std::move(deps));
  // Separate targets for page jobs are set up for the window's own printer alone; one supplied
  // through the options is used without them. The lambda holds a bare pointer, so pageTargets_
  // must live as long as the film printer can call it.
  if (ownPrinter_) {
    pageTargets_ = std::make_unique<platform::QtPageJobTargets>(QDir(env_.folder).filePath(QStringLiteral("pdf")));
    core_->filmPrinter().setPageJobTargets([t = pageTargets_.get()] { return t->make(); },
                                           service::PageComposer::defaultThreads());
  }
  // The handlers carry no data: each one reads the current state from the core and redraws its
  // part of the window. They can be set no earlier, since they and the timer slots go through
  // core_.
  core_->warnings().setChangeHandler([this] { showWarnings(); });
  core_->schedule().setChangeHandler([this] { showSchedule(); });
  core_->memory().setChangeHandler([this] { showMemory(); });
  bindTimers();
  bindCommands();
  // Run by the Close entry of the tray menu, which tests it first, so it may be replaced or
  // emptied from outside.
  shutdownRoutine = [this] { core_->commands().close(); };

  service::PrintService* print = &core_->print();
  // Passing this window as the context ties the connections to it, and that is what lets the
  // destructor cut them all with a single disconnect. The lambdas hold a plain pointer into the
  // core and must not run once it is gone.
  connect(viewer_, &dicom::Viewer::associationRequest, this,
          [print](dicom::Association* a) { print->Viewer_AssociationRequest2(a); });
  connect(viewer_, &dicom::Viewer::verifyReceived, this, [print](int n) { print->Viewer_VerifyReceived(n); });
  connect(viewer_, &dicom::Viewer::normalizeReceived, this,
          [print](dicom::Request* r) { print->Viewer_NormalizeReceived(r); });
  connect(viewer_, &dicom::Viewer::associationClosed, this,
          [print](dicom::Association* a) { print->Viewer_AssociationClosed(a); });
}

FrmDemo::~FrmDemo() {
  // The Viewer goes with the window's children, after the service it reports
  // to: the events of associations it aborts then must not reach it.
  QObject::disconnect(viewer_, nullptr, this, nullptr);
  // Comes after the disconnect, so that whatever the viewer reports while stopping no longer
  // reaches the service.
  viewer_->stop();
}

// Everything is placed at fixed pixel positions, from the strip seen in the compact window down to
// the log box. The indicators that depend on settings start hidden and wait for applyView.
void FrmDemo::buildControls() {
  setFixedWidth(kFormWidthPx);
  const QColor green(40, 170, 60), red(210, 40, 40), amber(230, 160, 20), blue(40, 90, 200);

  // Top strip: what the compact window shows.
  makeLabel(this, QStringLiteral("Label10"), {}, {8, 4, 420, 18});
  makeLabel(this, QStringLiteral("lb_desc"), {}, {8, 22, 420, 18});
  makeImage(this, QStringLiteral("Image2"), red, {8, 44}, false);
  makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Sem advertências..."), {30, 44, 560, 18});
  // The coloured mark is replaced at once by the program icon. setupTray later takes this label's
  // picture for the notification area.
  makeImage(this, QStringLiteral("Image5"), blue, {440, 4}, true)->setPixmap(programIconPixmap(18));
  makeImage(this, QStringLiteral("pic_alerta"), amber, {462, 4}, true);
  makeImage(this, QStringLiteral("timer1led"), green, {484, 4}, false);
  makeImage(this, QStringLiteral("cmd_gravar"), blue, {506, 4}, true, QStringLiteral(">> Fixar formulário..."));
  makeLabel(this, QStringLiteral("Label5"), QStringLiteral("Sobre"), {530, 4, 50, 18});
  makeLabel(this, QStringLiteral("Label6"), QStringLiteral("Configuração"), {584, 4, 90, 18});
  makeLabel(this, QStringLiteral("Label17"), QStringLiteral("Posição"), {678, 4, 60, 18});
  makeButton(this, QStringLiteral("btn_fechar"), QStringLiteral("Fechar"), {8, 64, 90, 24},
             QStringLiteral(">> Fechar a aplicação paralizando os serviços..."));
  makeButton(this, QStringLiteral("cmd_expandir"), QStringLiteral("Expandir"), {102, 64, 90, 24},
             QStringLiteral(">> Maximizar..."));
  makeButton(this, QString::fromUtf8("Cmd_configuração"), QStringLiteral("Configuração"), {196, 64, 110, 24},
             QStringLiteral(">> Módulo de configuração do sistema..."));
  makeButton(this, QStringLiteral("Button6"), QStringLiteral("Fixar"), {310, 64, 70, 24},
             QStringLiteral(">> Fixar a apresentação do modulo principal na posição atual..."));
  makeLabel(this, QStringLiteral("txt_pagsperiodo"), QStringLiteral("0"), {600, 64, 80, 20});
  makeLabel(this, QStringLiteral("txt_imgsperiodo"), QStringLiteral("0"), {690, 64, 80, 20});

  // Window level and width.
  makeLabel(this, QStringLiteral("Label11"), QStringLiteral("  Balanço : W / L"), {8, 100, 260, 18});
  makeLabel(this, QStringLiteral("LB_WID"), QStringLiteral("0"), {8, 122, 50, 22});
  makeLabel(this, QStringLiteral("LB_LEV"), QStringLiteral("0"), {8, 148, 50, 22});
  const char* steps[] = {"-10", "-1", "+1", "+10"};
  const char* wNames[] = {"wmenos10", "wmenos1", "wmais1", "wmais10"};
  const char* lNames[] = {"lmenos10", "lmenos1", "lmais1", "lmais10"};
  // One pass makes the width and the level button of the same step. The columns start at 60, 104,
  // 148 and 192 and the last ends at 232, just before the reset buttons at 240.
  for (int i = 0; i < 4; ++i) {
    makeButton(this, QString::fromLatin1(wNames[i]), QString::fromLatin1(steps[i]), {60 + i * 44, 122, 40, 22});
    makeButton(this, QString::fromLatin1(lNames[i]), QString::fromLatin1(steps[i]), {60 + i * 44, 148, 40, 22});
  }
  makeButton(this, QStringLiteral("Button7"), QStringLiteral("0"), {240, 122, 30, 22});
  makeButton(this, QStringLiteral("Button8"), QStringLiteral("0"), {240, 148, 30, 22});
  // Occupies the row below the step buttons and is their counterpart: habilitar shows either the
  // buttons or this text.
  makeLabel(this, QStringLiteral("Label15"), QStringLiteral("Recurso desabilitado..."), {60, 174, 210, 18})->hide();

  // Indicators of the settings.
  const std::pair<const char*, QColor> indicators[] = {{"img_preto", Qt::black}, {"img_chave", amber},
                                                       {"Img_salve", green},     {"Image3", red},
                                                       {"Image4", red},          {"Image7", blue}};
  // The six marks stand 22 pixels apart, from 290 to 400. A hidden one leaves its gap, so the
  // others keep their places.
  int x = 290;
  for (const auto& [name, colour] : indicators) {
    makeImage(this, QString::fromLatin1(name), colour, {x, 100}, false);
    x += 22;
  }
  makeLabel(this, QStringLiteral("Label14"), {}, {290, 122, 480, 18});
  makeLabel(this, QStringLiteral("Path"), {}, {290, 142, 480, 18});
  makeLabel(this, QStringLiteral("lb_pos"), {}, {290, 162, 200, 18});
  makeLabel(this, QStringLiteral("lb_normal"), {}, {500, 162, 270, 18});
  makeLabel(this, QStringLiteral("AETPTRINTER(0)"), QStringLiteral("Default"), {290, 182, 480, 18});
  // The logo picture and its size, as the printing routine prepared them.
  auto* logoFrame = makeLabel(this, QStringLiteral("Image6"), {}, {660, 232, 110, 0});
  logoFrame->hide();
  makeLabel(this, QStringLiteral("img_logo"), {}, {660, 380, 110, 40});
  makeLabel(this, QStringLiteral("lb_altura"), {}, {660, 400, 110, 16})->hide();
  makeLabel(this, QStringLiteral("lb_comprimento"), {}, {660, 416, 110, 16})->hide();
  makeLabel(this, QStringLiteral("Label12"), {}, {660, 364, 110, 16})->hide();
  makeImage(this, QStringLiteral("Image1"), Qt::black, {640, 232}, false);
  // One column for each scheduled time, starting at 290, 410, 530 and 650. The last mark of the
  // fourth ends at 650 + 98 + 18 = 766, inside the 784 of the window. The index counts from 0 but
  // the names from 1.
  for (int k = 0; k < 4; ++k) {
    const int x0 = 290 + k * 120;
    makeImage(this, QStringLiteral("TEMPO%1OK").arg(k + 1), green, {x0, 204}, false);
    makeLabel(this, QStringLiteral("TEMPO%1").arg(k + 1), QStringLiteral("00:00:00"), {x0 + 20, 204, 60, 18});
    makeImage(this, QStringLiteral("TEMPO%1FEITO").arg(k + 1), blue, {x0 + 80, 204}, false);
    makeImage(this, QStringLiteral("TEMPO%1FEITOr").arg(k + 1), blue, {x0 + 98, 204}, false);
  }
  makeLabel(this, QStringLiteral("lb_contagem"), QStringLiteral("0"), {8, 196, 60, 18});
  makeLabel(this, QStringLiteral("lb_men"), {}, {60, 196, 220, 18},
            QString::fromUtf8(">> Mémoria em uso da aplicação em BYTES..."));

  // Diagnostic options.
  const QString captions[] = {
      QStringLiteral("Eventos disponibilizando os passos das procedures."),
      QStringLiteral("Eventos de entrada - Sem formatação."),
      QStringLiteral("Eventos de entrada - apresentado em Dialogos."),
      QStringLiteral("Verificar ClassUID e InstanceUID"),
      QStringLiteral("Verificar Timer GC :"),
      QStringLiteral("Inibir a impressão [Utilizado para teste de recebimento]"),
      QStringLiteral("Gravar log com os controles de impressões (Impressões por período)"),
      QStringLiteral("Log detalhado da impressora em serviço."),
      QStringLiteral("Log detalhado do processo de calculo para a impressão."),
      QStringLiteral("Gravar a caixa de LOG antes de reiniciar com os movimentos programados..."),
  };
  // Captions, names, the values read in lertemp and the fields written in gravartemp are matched
  // by index alone. A box has to keep its place in all of them; applyView, for instance, counts on
  // index 4 being the GC timer.
  const auto names = service::diagnosticBoxNames();
  for (int i = 0; i < 10; ++i) {
    auto* b = new QCheckBox(captions[i], this);
    b->setObjectName(names[static_cast<size_t>(i)]);
    b->setGeometry(8, 232 + i * 20, 520, 20);
    // clicked fires for the user and not for setChecked, so filling the boxes from the file does
    // not write the file again. Code that changes a box itself has to call gravartemp.
    connect(b, &QCheckBox::clicked, this, [this] { gravartemp(); });
    boxes_[static_cast<size_t>(i)] = b;
  }

  // Help texts.
  makeLabel(this, QStringLiteral("lb_obs"), {}, {536, 232, 240, 140})->setWordWrap(true);
  makeButton(this, QStringLiteral("Button4"), QStringLiteral("<"), {536, 376, 36, 22}, QStringLiteral(">> Voltar..."));
  makeButton(this, QStringLiteral("Button3"), QStringLiteral(">"), {576, 376, 36, 22}, QStringLiteral(">> Avançar"));
  makeButton(this, QStringLiteral("Button9"), QStringLiteral("?"), {616, 376, 36, 22},
             QStringLiteral(">> Ajuda em quadros..."));

  // Log box and its commands.
  auto* log = new QPlainTextEdit(this);
  log->setObjectName(QStringLiteral("Logger"));
  log->setReadOnly(true);
  log->setGeometry(8, 436, kFormWidthPx - 16, 150);
  // Wraps the text box as the log the core writes to. The constructor dereferences this pointer
  // when it fills the core's dependencies.
  logger_ = std::make_unique<LoggerBox>(log);
  const std::tuple<const char*, const char*, const char*> logButtons[] = {
      {"Button1", "Gravar", ">> Gravar registros temporários em arquivo texto..."},
      {"Button2", "Limpar", ">> Limpar visualização temporária..."},
      {"Button5", "Manutenção", ">> Manutenção do aplicativo (Code Source)"},
      {"Button10", "Pasta", ">> Abrir a pasta atual do aplicativo selecionado."},
      {"Button11", "Imagens", ">> Abrir pasta das gravações das imagens temporária."},
  };
  x = 8;
  // The five buttons stand at 8, 108, 208, 308 and 408 and leave x at 508. The two hidden ones
  // below go on from there, at 508 and 602.
  for (const auto& [name, caption, tip] : logButtons) {
    makeButton(this, QString::fromLatin1(name), QString::fromUtf8(caption), {x, 592, 96, 24}, QString::fromUtf8(tip));
    x += 100;
  }
  makeButton(this, QStringLiteral("Command1"), QStringLiteral("Memória"), {x, 592, 90, 24},
             QString::fromUtf8(">> Limpar os espaços da memória utilizados para o serviço..."))
      ->hide();
  makeButton(this, QStringLiteral("Command2"), QStringLiteral("Reiniciar"), {x + 94, 592, 90, 24},
             QStringLiteral(">> Módulo para reiniciar a aplicação..."))
      ->hide();
}

// Has to run after the constructor and before the window is of use. The order inside matters:
// settings before the view, the view before the tray that reads its texts, and the port before the
// timer. False means the failure has already been reported and the program should end.
bool FrmDemo::load() {
  try {
    // The clock is read once, so the start date, the tooltips and the summary in the log all speak
    // of the same moment.
    const QDateTime now = env_.clock.now();
    const QString date = env_.formats.dateText(now.date());
    const QString time = env_.formats.timeText(now.time());
    startDate_ = now.date();
    hide();
    formFlag_ = 1;
    // The skin control has no stand-in: the window keeps the platform's style.
    setHeightTwips(kCompactHeightTwips);
    // Said once, here: every later write to it fails on its own, some quietly.
    if (const QString problem = service::logsFolderProblem(env_.folder); !problem.isEmpty()) {
      std::fprintf(stderr, "Lumivar: %s\n", qPrintable(problem));
      logger_->prepend(QStringLiteral("Pasta de logs sem gravação, os registros serão perdidos : ") + problem);
    }
    const QString since = QStringLiteral("Inicio : ") + date + QStringLiteral(" - ") + time;
    findChild<QLabel*>(QStringLiteral("txt_pagsperiodo"))->setToolTip(since);
    findChild<QLabel*>(QStringLiteral("txt_imgsperiodo"))->setToolTip(since);
    restoreFormPosition();

    // wlconfig, wlconfigimp
    service::Settings& settings = core_->settings;
    const auto fx = service::readSettingsFile(env_.folder, settings, env_.formats.groupSeparator());
    // A problem with the port setting is only remembered here. If the port then cannot be opened,
    // userCheckAndListen gives it as the reason; in every other case it stays silent.
    portProblem_ = service::portSettingProblem(env_.folder, settings, fx);
    const QString printer = service::readPrinterFile(env_.folder, settings);
    view_ = service::buildMainWindowView(settings, fx, printer);
    applyView(view_);
    // Without a settings file no times are loaded, no logo is prepared and the header offset stays
    // as it is. The steps after this block run either way.
    if (fx.fileFound) {
      core_->schedule().load();  // LERTIME1 to LERTIME4 of the active times
      applyLogo(core_->filmPrinter().lerimagem());
      // The sum is calculated as int, so the cast states the return to 16 bits openly.
      headerOffset_ = static_cast<std::int16_t>(headerOffset_ + service::headerOffsetFor(settings));
    }
    service::writeSettingsSummary(*logger_, settings, fx, date, time);
    core_->print().VENDOLETRAS();
    lertemp();

    // Throws when the port cannot be opened, which skips everything below, the tray icon and the
    // timer included. A refused user does not throw: loading goes on and the window shows that it
    // is off-line.
    userCheckAndListen();

    core_->print().MakePrinterdataset();

    service::RebootLog& reboot = core_->rebootLog();
    // Written only when the command line yields a start line; an ordinary start adds nothing here
    // to the restart log.
    if (const auto line = service::startLineText(env_.commandLine))
      reboot.write(reboot.stamped(*line), true, logger_.get(), &env_.messages);

    core_->lut = service::standardPrintLookupTable();
    setupTray();
    // Left to the end so that the first check of memory and schedule finds everything loaded.
    // After a failure above it is never started.
    timermem_->start();
    return true;
  } catch (const std::exception& e) {
    failure_ = QString::fromLocal8Bit(e.what());
    // The failure may have come after the icon was put up. Removing it first keeps a program that
    // is about to end from offering its menu beside the error message.
    tray_.reset();
    reportLoadFailure();
    return false;
  }
}

void FrmDemo::reportLoadFailure() {
  // The program ends next: said where it can be found afterwards (the day's log,
  // the restart log) and, on a desktop, to the user, so that it never just vanishes.
  service::RebootLog& reboot = core_->rebootLog();
  const QString line =
      reboot.stamped(QStringLiteral("- Falha ao iniciar o serviço, a aplicação será encerrada : ") + failure_);
  // The line is in the log box before the snapshot is taken, and both log calls are made before
  // the message appears, so they do not depend on the user closing it.
  logger_->prepend(line);
  reboot.write(line, true, logger_.get(), &env_.messages);
  service::saveLogSnapshot(core_->env(), QStringLiteral("_Eventos.log"));
  env_.messages.show(platform::MessageIcon::Critical, service::programTitle(),
                     QStringLiteral("Não foi possível iniciar o serviço :\r\n") + failure_ +
                         QStringLiteral("\r\nA aplicação será encerrada."));
}

void FrmDemo::endProgram() {
  // An ending program ticks no more: no check or scheduled time runs after it.
  for (QTimer* t : {timermem_, timer1_, timer2_}) t->stop();
  // An end routine from the options takes the place of the real exit. The timers have been stopped
  // by then in both cases.
  if (opts_.endProgram) {
    opts_.endProgram();
    return;
  }
  // Queued: the routine that ends the program returns to its caller first.
  QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// Connects without starting anything. The two timers driven by the core reach the memory check and
// nget().onTick() only while their switches are on.
void FrmDemo::bindTimers() {
  connect(timermem_, &QTimer::timeout, this, [this] {
    core_->memory().onMemoryTimer();
    // A restart of the memory rule ends the program: no time fires or is marked done after it.
    if (core_->restarter().ending()) return;
    core_->schedule().onMemoryTimer();
  });
  connect(timer1_, &QTimer::timeout, this, [this] { core_->memory().onCheckTimer(); });
  connect(timer2_, &QTimer::timeout, this, [this] { core_->nget().onTick(); });
}

void FrmDemo::bindCommands() {
  // The name must belong to a button made in buildControls; with a null sender connect merely
  // prints a warning and the button does nothing. The actions are kept beyond this method, so what
  // they capture has to be copied, not referenced.
  auto onClick = [this](const QString& name, std::function<void()> action) {
    connect(findChild<QPushButton*>(name), &QPushButton::clicked, this, std::move(action));
  };
  auto onPicture = [this](const QString& name, QEvent::Type type, std::function<void()> action) {
    new MouseAction(findChild<QWidget*>(name), type, std::move(action));
  };
  auto commands = [this]() -> service::MainCommands& { return core_->commands(); };

  // Commands whose result the window shows at once.
  auto thenShow = [this](void (FrmDemo::*show)(), std::function<void(service::MainCommands&)> command) {
    // Builds a slot that runs the command first and then the method that redraws its part of the
    // window. show and command are copied into it, so the slot does not depend on these local
    // helpers.
    return [this, show, command] {
      command(core_->commands());
      (this->*show)();
    };
  };
  auto help = [&](auto command) { return thenShow(&FrmDemo::showHelp, command); };
  auto widthLevel = [&](auto command) { return thenShow(&FrmDemo::showWidthLevel, command); };

  onClick(QStringLiteral("btn_fechar"), [commands] { commands().close(); });
  onClick(QStringLiteral("Button1"), [commands] { commands().saveLogBox(); });
  onClick(QStringLiteral("Button2"), [commands] { commands().clearLogBox(); });
  onClick(QStringLiteral("Button3"), help([](service::MainCommands& c) { c.helpNext(); }));
  onClick(QStringLiteral("Button4"), help([](service::MainCommands& c) { c.helpPrevious(); }));
  onClick(QStringLiteral("Button5"), [this] {
    auto* log = findChild<QWidget*>(QStringLiteral("Logger"));
    // isHidden tells the box's own state, even while the whole window is hidden; isVisible would
    // be false then in either case, and the toggle could go the wrong way.
    log->setVisible(log->isHidden());
  });
  onClick(QStringLiteral("Button6"), [commands] { commands().fixPosition(); });
  onPicture(QStringLiteral("cmd_gravar"), QEvent::MouseButtonRelease, [commands] { commands().fixPosition(); });
  onClick(QStringLiteral("Button7"), widthLevel([](service::MainCommands& c) { c.resetWidth(); }));
  onClick(QStringLiteral("Button8"), widthLevel([](service::MainCommands& c) { c.resetLevel(); }));
  const std::pair<const char*, int> steps[] = {{"menos10", -10}, {"menos1", -1}, {"mais1", 1}, {"mais10", 10}};
  // Suffix and prefix give the names from buildControls: "w" with "menos10" is wmenos10 and steps
  // the width by -10, while "l" with "mais1" is lmais1 and steps the level by 1.
  for (const auto& [suffix, delta] : steps) {
    // A plain copy, because before C++20 a lambda cannot capture a name from a structured binding.
    const int d = delta;
    onClick(QStringLiteral("w") + QLatin1String(suffix), widthLevel([d](service::MainCommands& c) { c.stepWidth(d); }));
    onClick(QStringLiteral("l") + QLatin1String(suffix), widthLevel([d](service::MainCommands& c) { c.stepLevel(d); }));
  }
  onClick(QStringLiteral("Button10"), [commands] { commands().openProgramFolder(); });
  onClick(QStringLiteral("Button11"), [commands] { commands().openImageFolder(); });
  onClick(QStringLiteral("cmd_expandir"), [this] { expand(); });
  onClick(QStringLiteral("Command1"), [this] { core_->memory().runCheck(); });
  // Both maintenance buttons follow the state of the first, so one double-click shows the pair and
  // the next hides it, and the two cannot get out of step.
  onPicture(QStringLiteral("Label11"), QEvent::MouseButtonDblClick, [this] {
    auto* check = findChild<QWidget*>(QStringLiteral("Command1"));
    const bool show = check->isHidden();
    check->setVisible(show);
    findChild<QWidget*>(QStringLiteral("Command2"))->setVisible(show);
  });
  onPicture(QStringLiteral("Label17"), QEvent::MouseButtonDblClick, [this] { restoreFormPosition(); });
  onPicture(QStringLiteral("Label5"), QEvent::MouseButtonRelease, [this] { showAboutBox(); });
  for (int n = 1; n <= 4; ++n)
    onPicture(QStringLiteral("TEMPO%1OK").arg(n), QEvent::MouseButtonRelease, [this, n] { core_->schedule().fireNow(n); });

  // Settings
  onClick(QString::fromUtf8("Cmd_configuração"), [this] { openSettings(true); });
  onPicture(QStringLiteral("Label6"), QEvent::MouseButtonDblClick, [this] { openSettings(false); });
}

// Runs on each change the memory watchdog reports. An empty caption or a missing colour leaves the
// label as it was.
void FrmDemo::showMemory() {
  const service::MemoryWatchdog& m = core_->memory();
  auto* label = findChild<QLabel*>(QStringLiteral("lb_men"));
  if (!m.caption().isEmpty()) label->setText(m.caption());
  if (m.colour()) setTextColour(label, fromBgr(static_cast<int>(*m.colour())));
}

void FrmDemo::showWidthLevel() {
  findChild<QLabel*>(QStringLiteral("LB_WID"))->setText(core_->commands().widthCaption());
  findChild<QLabel*>(QStringLiteral("LB_LEV"))->setText(core_->commands().levelCaption());
}

// An empty text means there is nothing new to show, and the last help text stays.
void FrmDemo::showHelp() {
  const QString text = core_->commands().helpText();
  if (!text.isEmpty()) findChild<QLabel*>(QStringLiteral("lb_obs"))->setText(text);
}

void FrmDemo::expand() {
  // The compact height stands for its twips whatever the pixel rounding of the screen's scale.
  const bool compact = height() == static_cast<int>(kCompactHeightTwips / env_.twipsPerPixel);
  // At 12 twips per pixel 1395 becomes 116 pixels, and 116 x 12 gives back only 1392. The compact
  // state is therefore compared in pixels and passed on as the exact constant; any other height is
  // converted back from pixels.
  setHeightTwips(service::MainCommands::expandedHeightTwips(compact ? kCompactHeightTwips : heightTwips()));
}

void FrmDemo::showAboutBox() {
  if (showAbout) {
    showAbout();
    return;
  }
  // Shown modally, with the connection text as the label has it now. A showAbout routine, when
  // set, takes the place of the whole box.
  FrmSobre about(core_->settings.description, findChild<QLabel*>(QStringLiteral("Label10"))->text(), this);
  about.exec();
}

// Carries the result of reading the settings over to the controls. Most parts are optional, and a
// missing one means that the control keeps what it shows, not that it is cleared.
void FrmDemo::applyView(const service::MainWindowView& v) {
  auto setText = [this](const char* name, const std::optional<QString>& text) {
    if (text) findChild<QLabel*>(QString::fromLatin1(name))->setText(*text);
  };
  auto setShown = [this](const QString& name, const std::optional<bool>& shown) {
    if (shown) findChild<QWidget*>(name)->setVisible(*shown);
  };
  const auto& l = v.lines;
  setText("LB_WID", l.widthCaption);
  setText("LB_LEV", l.levelCaption);
  setText("Path", l.pathCaption);
  setText("lb_pos", l.positionCaption);
  setText("lb_desc", l.descriptionCaption);
  setText("lb_normal", l.logoSizeCaption);
  setText("Label14", l.watchdogCaption);
  setText("Label11", v.balanceCaption);
  setText("Label10", v.connectionCaption);
  for (int k = 0; k < 4; ++k) {
    if (l.timeCaption[k]) findChild<QLabel*>(QStringLiteral("TEMPO%1").arg(k + 1))->setText(*l.timeCaption[k]);
    setShown(QStringLiteral("TEMPO%1OK").arg(k + 1), v.scheduleShown[k]);
  }
  setShown(QStringLiteral("img_preto"), l.blackIndicator);
  setShown(QStringLiteral("img_chave"), l.passwordIndicator);
  setShown(QStringLiteral("Img_salve"), l.saveIndicator);
  setShown(QStringLiteral("Image3"), l.debugIndicator);
  setShown(QStringLiteral("Image4"), l.closeIndicator);
  // The mark follows the watchdog setting, but it is touched only if the settings gave a caption
  // for it; otherwise it stays as it was.
  if (l.watchdogCaption) setShown(QStringLiteral("Image7"), core_->settings.memoryWatchdog);
  setShown(QStringLiteral("pic_alerta"), v.alertVisible);
  if (const auto colour = v.widthLevelColour()) {
    for (const char* name : {"LB_WID", "LB_LEV"})
      setTextColour(findChild<QLabel*>(QString::fromLatin1(name)), fromBgr(*colour));
  }
  // Three cases: no value leaves the buttons alone, true shows them and false puts the notice in
  // their place.
  if (l.stepButtonsVisible) habilitar(*l.stepButtonsVisible);
  if (l.timerGcOff) {
    // setBox reports a change only if the box was ticked, so the options file is rewritten just in
    // that case. The box is then locked against the user.
    if (setBox(box(4), false)) gravartemp();
    box(4)->setEnabled(false);
  }
  findChild<QLabel*>(QStringLiteral("AETPTRINTER(0)"))->setText(v.printerCaption);
  if (v.windowTitle) setWindowTitle(*v.windowTitle);
}

// The step and reset buttons and the notice exclude each other: true shows the ten buttons and
// hides the text, false does the opposite.
void FrmDemo::habilitar(bool on) {
  for (const char* name :
       {"wmenos10", "wmenos1", "wmais1", "wmais10", "lmenos10", "lmenos1", "lmais1", "lmais10", "Button8", "Button7"})
    findChild<QWidget*>(QString::fromLatin1(name))->setVisible(on);
  findChild<QWidget*>(QStringLiteral("Label15"))->setVisible(!on);
}

// Tells whether the state really changed, so a caller can avoid a needless write. setChecked
// raises no click, and saving the new state is left to the caller.
bool FrmDemo::setBox(QCheckBox* b, bool on) {
  if (b->isChecked() == on) return false;
  b->setChecked(on);
  return true;
}

// Reads the options into a copy, shows them in the boxes and only then stores them in the core.
// The store has to come before gravartemp, which changes and writes the core's options.
void FrmDemo::lertemp() {
  service::DiagnosticOptions read = core_->options;
  const bool changed = service::readDiagnostics(env_.folder, read);
  const auto values = read.values();
  for (int i = 0; i < 10; ++i) setBox(box(i), values[static_cast<size_t>(i)]);
  core_->options = read;
  // Setting a box is a click on it: the file is written again as the boxes stand.
  if (changed) gravartemp();
}

// The boxes are the source here: boxes() gives pointers to the ten fields, and each takes the
// state of the box with its index before the file is written. The result tells whether the write
// succeeded.
bool FrmDemo::gravartemp() {
  auto fields = core_->options.boxes();
  for (int i = 0; i < 10; ++i) *fields[static_cast<size_t>(i)] = box(i)->isChecked();
  return service::writeDiagnostics(env_.folder, core_->options);
}

// Opens the port at once if no user check is set, or after the check if the current user matches.
// A user who does not match gets a log line, the warning mark and a coloured status text; no port
// is opened, yet the program keeps running.
void FrmDemo::userCheckAndListen() {
  const service::Settings& settings = core_->settings;
  auto openPort = [this, &settings] {
    const std::int32_t port = settings.port;
    bool ok = false;
    // A number outside this range is never tried, so ok stays false and the code below raises the
    // error.
    if (port >= 1 && port <= 65535) {
      if (opts_.listen) {
        ok = opts_.listen(port);
      } else {
        ok = viewer_->listen(port);
        if (ok) viewer_->setNetworkLogging(false);
      }
    }
    if (!ok) {
      // The reason is picked in order: the problem found in the setting, then the viewer's own
      // error, then a general text. For port 70000 with neither of the first two it reads "cannot
      // listen on port 70000".
      if (!portProblem_.isEmpty()) throw std::runtime_error(portProblem_.toStdString());
      const QString why = opts_.listen ? QString() : viewer_->errorString();
      throw std::runtime_error(
          (why.isEmpty() ? QStringLiteral("cannot listen on port %1").arg(port) : why).toStdString());
    }
    // Reached only when the port is open, since a failure throws before it.
    listening_ = true;
  };
  if (!settings.userCheck) {
    openPort();
    return;
  }
  // The option lets a caller supply the user name; without it the platform is asked.
  const QString user = opts_.currentUser ? opts_.currentUser() : platform::currentUserName();
  if (service::isServiceUser(settings.serviceUser, user)) {
    openPort();
    logger_->prepend(QStringLiteral("Usuário definido para serviço : ") + settings.serviceUser);
    return;
  }
  logger_->prepend(QStringLiteral("Acesso NEGADO, este aplicativo não pode ser utilizado por este usuário : ") + user);
  findChild<QWidget*>(QStringLiteral("Image2"))->setVisible(true);
  auto* status = findChild<QLabel*>(QStringLiteral("Label1"));
  setTextColour(status, fromBgr(service::kRefusedStatusColour));
  status->setText(QStringLiteral("Usuário não tem permissão para usar este aplicativo ! {Sistema está off-line}"));
}

void FrmDemo::applyLogo(const service::LogoPreparation& logo) {
  // Without a logo its preview and labels go; with one only the preview is shown,
  // the labels keep their design visibility.
  if (!logo.shown) {
    // lb_pos goes too, although applyView may have given it a text just before: the position says
    // nothing without a logo.
    for (const char* name : {"Image6", "lb_altura", "lb_comprimento", "lb_pos", "Label12"})
      findChild<QWidget*>(QString::fromLatin1(name))->hide();
    return;
  }
  findChild<QWidget*>(QStringLiteral("Image6"))->show();
  auto* picture = findChild<QLabel*>(QStringLiteral("img_logo"));
  // Fits the picture into the label's 110 x 40 and keeps its proportions, so one of 300 x 200
  // becomes 60 x 40.
  picture->setPixmap(QPixmap::fromImage(logo.picture).scaled(picture->size(), Qt::KeepAspectRatio));
  findChild<QLabel*>(QStringLiteral("lb_altura"))->setText(logo.heightLabel);
  findChild<QLabel*>(QStringLiteral("lb_comprimento"))->setText(logo.widthLabel);
}

// Both marks of a time follow the same done state, so they appear and vanish together. The tick
// count beside them is refreshed on every call.
void FrmDemo::showSchedule() {
  const service::RestartSchedule& r = core_->schedule();
  for (int n = 1; n <= 4; ++n)
    for (const QString& mark : {QStringLiteral("TEMPO%1FEITO"), QStringLiteral("TEMPO%1FEITOr")})
      findChild<QWidget*>(mark.arg(n))->setVisible(r.done(n));
  findChild<QLabel*>(QStringLiteral("lb_contagem"))->setText(QString::number(r.ticks()));
}

void FrmDemo::showCounters(const service::PrintCounters& c) {
  findChild<QLabel*>(QStringLiteral("txt_pagsperiodo"))->setText(QString::number(c.pages));
  findChild<QLabel*>(QStringLiteral("txt_imgsperiodo"))->setText(QString::number(c.images));
}

void FrmDemo::showWarnings() {
  const service::WarningCounter& w = core_->warnings();
  findChild<QLabel*>(QStringLiteral("Label1"))->setText(w.label());
  auto* image = findChild<QWidget*>(QStringLiteral("Image2"));
  // An empty tooltip keeps the earlier one, while label and visibility follow the counter each
  // time.
  if (!w.imageToolTip().isEmpty()) image->setToolTip(w.imageToolTip());
  image->setVisible(w.imageVisible());
}

// Needs the view to be applied already, because the menu shows the text of Label10. Storing a new
// object in tray_ removes an earlier icon, and the signals are connected only once menu, tooltip
// and picture are in place.
void FrmDemo::setupTray() {
  const QIcon icon(programIconPixmap());
  tray_ = std::make_unique<FrmSysTray>(icon);
  const service::TrayMenu menu = service::serviceTrayMenu(
      core_->settings.description, findChild<QLabel*>(QStringLiteral("Label10"))->text());
  for (size_t i = 0; i < menu.items().size(); ++i) {
    const auto& item = menu.items()[i];
    tray_->addMenuItem(item.caption, item.key, static_cast<int>(i) == menu.defaultMenuIndex());
  }
  tray_->setToolTip(service::serviceToolTip());
  tray_->setIconHandle(QIcon(findChild<QLabel*>(QStringLiteral("Image5"))->pixmap()));
  tray_->showNotice(service::activationNotice());
  connect(tray_.get(), &FrmSysTray::sysTrayMouseDown, this, &FrmDemo::onSysTrayMouseDown);
  connect(tray_.get(), &FrmSysTray::sysTrayDoubleClick, this, &FrmDemo::onSysTrayDoubleClick);
  connect(tray_.get(), &FrmSysTray::menuClick, this, &FrmDemo::onMenuClick);
}

void FrmDemo::onSysTrayMouseDown(int button) {
  // Other buttons are ignored. tray_ is tested because it is emptied when the program ends or
  // fails to load.
  if (button == 2 && tray_) tray_->showMenu();
}

void FrmDemo::onSysTrayDoubleClick(int) { restoreWindow(); }

void FrmDemo::restoreWindow() {
  // The service decides from trayFlag_, which closeEvent sets to 1 when it hides the window. If it
  // declines, the user hears a beep and the window stays as it is.
  if (!service::restoreFromTray(trayFlag_)) {
    QApplication::beep();
    return;
  }
  show();
  // Showing a window may leave it behind others, so it is also raised and given the focus.
  raise();
  activateWindow();
}

void FrmDemo::onMenuClick(int, const QString& key) {
  // The menu entries are told apart by key, not by position, so their order can change freely. A
  // key with no command brings up a message instead of passing unnoticed.
  switch (service::trayCommandFor(key)) {
    case service::TrayCommand::Open:
      restoreWindow();
      break;
    case service::TrayCommand::Close:
      tray_.reset();
      // Comes before endProgram so that the service can shut down while the event loop still runs;
      // the exit itself is only queued.
      if (shutdownRoutine) shutdownRoutine();
      endProgram();
      break;
    case service::TrayCommand::About:
      showAboutBox();
      break;
    case service::TrayCommand::Unknown:
      env_.messages.show(platform::MessageIcon::Information, service::programTitle(), service::unknownKeyMessage(key));
      break;
  }
}

void FrmDemo::closeEvent(QCloseEvent* e) {
  // The service never ends from the title bar: it goes back to the notification area.
  e->ignore();
  if (!tray_ || !tray_->isAvailable()) {
    // Nothing to bring a hidden window back from: it stays reachable on the task bar.
    showMinimized();
    return;
  }
  hide();
  // Set only on the path that hides the window; restoreWindow hands it to the service to decide
  // whether to bring the window back. A minimised window leaves it unchanged.
  trayFlag_ = 1;
  tray_->showNotice(service::minimisedNotice());
}

// Fractions of a pixel are cut off, so 1395 twips at 15 per pixel give 93. The height is fixed,
// and the window changes size only through code.
void FrmDemo::setHeightTwips(int twips) {
  setFixedHeight(static_cast<int>(twips / env_.twipsPerPixel));
}

// Converts from whole pixels, so after setHeightTwips it can return slightly less than was asked
// for.
int FrmDemo::heightTwips() const { return static_cast<int>(height() * env_.twipsPerPixel); }

// Uses the saved position or, without one, a default worked out from the screen size. Positions
// are kept in twips, so they are divided by the current scale: 1500 at 15 per pixel is 100 pixels.
void FrmDemo::restoreFormPosition() {
  const double tpp = env_.twipsPerPixel;
  service::FormPosition p;
  if (const auto saved = service::readFormPosition(env_.folder)) {
    p = *saved;
  } else {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The fallback size covers a system that reports no primary screen, so a default can still be
    // worked out.
    const QSize size = screen ? screen->size() : QSize(800, 600);
    p = service::defaultFormPosition(static_cast<std::int32_t>(size.width() * tpp),
                                     static_cast<std::int32_t>(size.height() * tpp));
  }
  // Starts from where the window is now, so a position that lacks one coordinate moves it along
  // the other axis only.
  QPoint at = pos();
  if (p.left) at.setX(static_cast<int>(*p.left / tpp));
  if (p.top) at.setY(static_cast<int>(*p.top / tpp));
  move(at);
}

// x() and y() include the window frame, and move() places that same frame, so saving and restoring
// does not shift the window by the height of its title bar.
bool FrmDemo::saveFormPosition() {
  const double tpp = env_.twipsPerPixel;
  return service::saveFormPosition(env_.folder, static_cast<std::int32_t>(x() * tpp),
                                   static_cast<std::int32_t>(y() * tpp));
}

}  // namespace ui

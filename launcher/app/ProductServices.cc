#include "launcher/app/ProductServices.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QMessageBox>

#include "core/System/Lock/Event.h"
#include "launcher/flow/AgentErrorTexts.h"
#include "launcher/flow/LauncherPaths.h"
#include "launcher/product/HardwareCheck.h"
#include "launcher/product/ProductRegistry.h"
#include "launcher/product/ProductSpecific.h"
#include "launcher/product/Sound.h"
#include "launcher/ui/Prompt.h"
#include "launcher/ui/UiLoader.h"

namespace Corvane {
namespace {

BaseProductSpecific& Product() { return *CurrentProductSpecific(); }

// The product's font files lie in its resource folder (":Arial Narrow" is ":/qor/Arial Narrow").
int AddFont(const QString& resourcePath) {
  return QFontDatabase::addApplicationFont(ResolveResource(resourcePath));
}

// A Launcher started for no product, or for one it does not know: the player sees why in a
// window (the start-up ends the process once it is closed).
void ShowUnknownProduct(const QString& text) {
  QMessageBox box(QMessageBox::Warning, LauncherNameText(), text, QMessageBox::Ok);
  box.exec();
}

// The interface texts of the system's language (LANG), the toolkit's own with them.
void LoadSystemLanguage() {
  const QString name = QLocale::system().name();
  for (const QString& folder : {QStringLiteral(":/loc"), QStringLiteral(":/loc/qt")}) {
    auto* texts = new QBTranslator(QCoreApplication::instance());
    if (texts->load(name, folder)) {
      QCoreApplication::installTranslator(texts);
    } else {
      delete texts;
    }
  }
  QLocale::setDefault(QLocale(name));
}

bool AskAboutDriver(const QString& text, bool question) {
  Prompt prompt(text, question ? Prompt::kYes | Prompt::kNo : Prompt::kOk);
  return prompt.exec() == QDialog::Accepted;
}

}  // namespace

ProductUiServices::~ProductUiServices() {
  if (m_installed) SetUiServices(m_previous);
}

void ProductUiServices::Install() {
  ProductHooks hooks = GetProductHooks();
  hooks.addFont = &AddFont;
  hooks.showUnknownProduct = &ShowUnknownProduct;
  hooks.loadSystemLanguage = &LoadSystemLanguage;
  SetProductHooks(hooks);
  HardwareAndDriverCheck::SetWarningPrompt(&AskAboutDriver);
  UiServices* previous = SetUiServices(this);
  if (!m_installed) m_previous = previous;
  m_installed = true;
}

bool ProductUiServices::PlaySound(const std::string& name, bool flag, bool loop,
                                  int32_t startDelay, int32_t fadeIn, int32_t endDelay,
                                  int32_t fadeOut, int32_t startVolume, int32_t playVolume,
                                  int32_t endVolume) {
  return Sound::PlaySound(name, flag, loop, startDelay, fadeIn, endDelay, fadeOut, startVolume,
                          playVolume, endVolume);
}

bool ProductUiServices::Play(const std::string& name, int32_t volume) {
  return Sound::Play(name, volume);
}

bool ProductUiServices::StopSound(const std::string& name) { return Sound::StopSound(name); }
void ProductUiServices::MuteAll() { Sound::MuteAll(); }
void ProductUiServices::ToggleMute() { Sound::ToggleMute(); }
bool ProductUiServices::IsMuted() { return Sound::IsMuted(); }
void ProductUiServices::ShutdownSound() { Sound::Shutdown(); }

QString ProductUiServices::ProductTitle() { return Product().ProductTitle(); }
QString ProductUiServices::LauncherTitle() { return Product().LauncherTitle(); }
QString ProductUiServices::LinkUrl(int32_t id) { return Product().LinkUrl(id); }
QString ProductUiServices::ReleaseChannel() { return Product().ReleaseChannel(); }
bool ProductUiServices::IsBeta() { return Product().IsBeta(); }
bool ProductUiServices::IsPublicTest() { return Product().IsPublicTest(); }
bool ProductUiServices::IsRetail() { return Product().IsRetail(); }
bool ProductUiServices::HasPublicTest() { return Product().HasPublicTest(); }
bool ProductUiServices::ShowPublicTestPage() { return Product().ShowPublicTestPage(); }
bool ProductUiServices::ShowUIOnAgentCheck() { return Product().ShowUIOnAgentCheck(); }
QString ProductUiServices::IconResource() { return Product().IconResource(); }
int32_t ProductUiServices::SlideshowIntervalSeconds() { return Product().SlideshowIntervalSeconds(); }
bool ProductUiServices::LoadFonts() { return Product().LoadFonts(); }

QString ProductUiServices::LocalizeStyleSheet(const QString& styleSheet, const QString& locale) {
  return Product().LocalizeStyleSheet(styleSheet, locale);
}

QString ProductUiServices::MinimumSpecs(const QString& key) { return Product().MinimumSpecs(key); }

QString ProductUiServices::ProductTitleForCode(const std::string& code) {
  return Corvane::ProductTitleForCode(code);
}

void ProductUiServices::LaunchPublicTest() { Corvane::LaunchPublicTest(); }

QString ProductUiServices::ResourceFolder() {
  switch (Product().ProductAndChannel().product) {
    case kProductSecondGame:
      return QStringLiteral("/gm3");
    case kProductThirdGame:
      return QStringLiteral("/kv2");
    default:
      return QStringLiteral("/qor");
  }
}

bool ProductUiServices::CheckSystemBeforePlay() {
  CheckBlock block;
  Quillmar::Lock::EventCreate(&block.completion);
  block.entry = &CurrentProductEntry();
  const bool judged = DriverCheck::CheckSystemStatus(&block) == 1;
  Quillmar::Lock::EventDestroy(&block.completion);
  // A warning already shown for this device and driver is not asked again; a failure is.
  if (!judged || !block.result.shouldWarn) return true;
  return HardwareAndDriverCheck::ShowWarning(block.result, *block.entry);
}

}  // namespace Corvane

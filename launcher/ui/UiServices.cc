/*
 * Keeps the one installed services pointer and supplies the quiet behaviour used when it is null.
 * GetUiServices chooses between the two at each call, so OpenWebLink and ResolveResource follow a
 * swap at once. The base methods reach one another through virtual calls, so overriding one also
 * changes the results built on it.
 */
#include "launcher/ui/UiServices.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>

#include "launcher/product/ProductRegistry.h"

namespace Corvane {
namespace {

UiServices* g_installed = nullptr;

// Built on first use and kept until the process ends, so a reference to it stays valid while
// installed objects come and go.
UiServices& DefaultServices() {
  static UiServices services;
  return services;
}

}  // namespace

bool UiServices::PlaySound(const std::string&, bool, bool, int32_t, int32_t, int32_t, int32_t,
                           int32_t, int32_t, int32_t) {
  return false;
}

// One volume serves as start, play and end volume, with no delays or fades. An override of
// PlaySound alone therefore takes effect here too.
bool UiServices::Play(const std::string& name, int32_t volume) {
  return PlaySound(name, false, false, 0, 0, 0, 0, volume, volume, volume);
}

bool UiServices::StopSound(const std::string&) { return false; }

void UiServices::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

QStringList UiServices::ContentServerPrefixes() {
  return {QStringLiteral("http://launcher.us.quillmar.net/"),
          QStringLiteral("http://launcher.eu.quillmar.net/"),
          QStringLiteral("http://launcher.kr.quillmar.net/"),
          QStringLiteral("http://launcher.tw.quillmar.net/"),
          QStringLiteral("http://launcher.sea.quillmar.net/"),
          QStringLiteral("http://launcher.cn.quillmar.net/"),
          QStringLiteral("http://launcher.emberfal.quillmar.net/")};
}

QString UiServices::ChooseFolder(QWidget* parent, const QString& title, const QString& start) {
  QFileDialog dialog(parent, title, start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::HideNameFilterDetails);
  // The dialog is the toolkit's, on its own light face: the screen's gold texts, which its
  // children would inherit, are not readable there.
  dialog.setStyleSheet(QStringLiteral(
      "QFileDialog { background-color: #ececec; color: #1a1a1a; }"
      "QFileDialog QLabel, QFileDialog QCheckBox { color: #1a1a1a; background: transparent; }"));
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.front();
}

QString UiServices::ProductTitle() {
  return CurrentProductSpecific()->ProductTitle();
}

QString UiServices::LauncherTitle() {
  return ProductTitle() + QStringLiteral(" Launcher");
}

// Beta is asked first, so a product that is both beta and public test answers "beta". "retail" is
// the fallback, and IsRetail is not consulted.
QString UiServices::ReleaseChannel() {
  if (IsBeta()) return QStringLiteral("beta");
  if (IsPublicTest()) return QStringLiteral("ptr");
  return QStringLiteral("retail");
}

bool UiServices::IsRetail() { return CurrentProductSpecific()->IsRetail(); }

void OpenWebLink(int32_t id) { GetUiServices().OpenUrl(QUrl(GetUiServices().LinkUrl(id))); }

UiServices& GetUiServices() { return g_installed != nullptr ? *g_installed : DefaultServices(); }

// Keep the answer to put the earlier object back later; a null answer means the default was in
// use.
UiServices* SetUiServices(UiServices* services) {
  UiServices* previous = g_installed;
  g_installed = services;
  return previous;
}

QString ResolveResource(const QString& name) {
  // File paths without a colon and full ":/" resource paths come back untouched; only the short
  // ":Name" form is looked up.
  if (!name.startsWith(QLatin1Char(':')) || name.startsWith(QStringLiteral(":/"))) return name;
  const QString inFolder =
      QStringLiteral(":") + GetUiServices().ResourceFolder() + QLatin1Char('/') + name.mid(1);
  if (QFile::exists(inFolder)) return inFolder;
  return name;
}

bool ResourceExists(const QString& name) { return QFile::exists(ResolveResource(name)); }

}  // namespace Corvane

/*
 * Turns form files into live widgets under an owner, including the application's own widget
 * classes, which createWidget supplies while a form is read. Load then wires the owner's methods
 * by name and sets focus policies. The same code holds a translator that can return capitals and
 * the one-time registration of the compiled-in resources.
 */
#include "launcher/ui/UiLoader.h"

#include <QFile>
#include <QMetaObject>
#include <QWidget>

#include <cstring>

#include "launcher/ui/LocaleHelpers.h"
#include "launcher/ui/PulsingProgressBar.h"
#include "launcher/ui/UiServices.h"
#include "launcher/ui/TransparentLabel.h"
#include "launcher/ui/Widgets.h"

QBUiLoader::QBUiLoader(QObject* parent) : QUiLoader(parent) { setLanguageChangeEnabled(true); }

// Drops any namespace, so "A::B" gives "B". Called from a constructor, it yields the class whose
// constructor is running, even when a derived object is being built.
QString QBUiLoader::FormNameOf(const QObject* object) {
  const QString className = QString::fromLatin1(object->metaObject()->className());
  return className.section(QStringLiteral("::"), -1);
}

// Returns null if the owner is null, or if the form cannot be opened or built; the owner is then
// left without the form's widgets.
QWidget* QBUiLoader::Load(QWidget* owner, const QString& formName, bool merge) {
  if (owner == nullptr) return nullptr;
  QBUiLoader loader;
  QFile file(Corvane::ResolveResource(QStringLiteral(":") + formName + QStringLiteral(".ui")));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  QWidget* root = loader.load(&file, owner);
  file.close();
  if (root == nullptr) return nullptr;
  root->setParent(owner);
  owner->resize(root->size());
  // Wiring is done on the owner because the on_<object>_<signal> methods belong to it. The form
  // must already be its child, since the lookup goes through the owner's descendants.
  QMetaObject::connectSlotsByName(owner);
  if (merge) {
    for (QObject* child : root->children()) {
      auto* widget = qobject_cast<QWidget*>(child);
      if (widget == nullptr) continue;
      // setParent hides a widget and puts it at the origin of its new parent, hence the saved
      // position and the show().
      const QPoint place = widget->pos();
      widget->setParent(owner);
      widget->move(place);
      widget->show();
    }
    owner->setSizePolicy(root->sizePolicy());
    owner->setWindowModality(root->windowModality());
    owner->setStyleSheet(root->styleSheet());
  }
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    widget->setFocusPolicy(FormFocusPolicy(widget));
  }
  for (QWidget* widget : owner->findChildren<QWidget*>()) {
    widget->setFocusPolicy(FormFocusPolicy(widget));
  }
  // Lets the owner itself take focus by click or Tab and so receive key presses directly.
  owner->setFocusPolicy(Qt::StrongFocus);
  return root;
}

QWidget* QBUiLoader::createWidget(const QString& className, QWidget* parent,
                                  const QString& name) {
  QWidget* made = nullptr;
  if (className == QLatin1String("QBPushButton")) made = new QBPushButton(parent);
  else if (className == QLatin1String("QBWebView")) made = new QBWebView(parent);
  else if (className == QLatin1String("PulsingProgressBar")) made = new PulsingProgressBar(parent);
  else if (className == QLatin1String("QTransparentLabel")) made = new QTransparentLabel(parent);
  else return QUiLoader::createWidget(className, parent, name);
  // findChild and the wiring by name both depend on this name.
  made->setObjectName(name);
  return made;
}

QString QBTranslator::translate(const char* context, const char* sourceText, const char* comment,
                                int n) const {
  const QString translation = QTranslator::translate(context, sourceText, comment, n);
  // The translation comment "allcaps" asks for capitals. An empty result is passed on unchanged,
  // because Qt reads it as not found.
  if (comment != nullptr && std::strcmp(comment, "allcaps") == 0 && !translation.isEmpty()) {
    return Corvane::ToUpperLocaleAware(translation);
  }
  return translation;
}

// Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside Corvane.
static void InitResourcesOnce() {
  Q_INIT_RESOURCE(launcher_ui);
  Q_INIT_RESOURCE(launcher_translations);
  Q_INIT_RESOURCE(quillmar_launcher_fonts);
  Q_INIT_RESOURCE(quillmar_launcher_art);
  Q_INIT_RESOURCE(quillmar_launcher_sounds);
}

namespace Corvane {
void InitLauncherResources() {
  // The initialiser of a function-local static runs once, even with concurrent first calls, so
  // later calls do nothing.
  static const bool done = [] {
    InitResourcesOnce();
    return true;
  }();
  (void)done;
}
}  // namespace Corvane

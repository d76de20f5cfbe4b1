// Forms and translations.
//
// Every window, screen and dialog builds itself from the form named after the last component of
// its class name (Corvane::MainWindow loads ":MainWindow.ui", found in the product's resource
// folder first). The loader makes the Launcher's own widget classes by their names, connects the
// owner's "on_<child>_<signal>" methods by name, and gives keyboard focus to the owner alone.
//
// QBTranslator upper-cases translations whose comment is exactly "allcaps" (the dotted capital
// I for Turkish).
//
// Threads: the GUI thread.
#pragma once

#include <QString>
#include <QTranslator>
#include <QtUiTools/QUiLoader>

class QWidget;

class QBUiLoader : public QUiLoader {
  Q_OBJECT

 public:
  explicit QBUiLoader(QObject* parent = nullptr);

  // Loads the form into `owner`; with `merge` the root's widgets, size policy, modality and
  // style sheet move into the owner itself. Null (nothing loaded) for a null owner or a form that
  // is missing or unreadable.
  static QWidget* Load(QWidget* owner, const QString& formName, bool merge);
  // The form name of an object's class: "Corvane::MainWindow" gives "MainWindow".
  static QString FormNameOf(const QObject* object);

  QWidget* createWidget(const QString& className, QWidget* parent = nullptr,
                        const QString& name = QString()) override;
};

class QBTranslator : public QTranslator {
  Q_OBJECT

 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* comment,
                    int n = -1) const override;
};

namespace Corvane {
// Makes the Launcher's compiled-in resources (forms, pictures, translations) available; once.
void InitLauncherResources();
}  // namespace Corvane

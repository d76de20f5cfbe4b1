// Test support for how the Launcher looks: the windows bound to the real product rules (fonts,
// locale style sheets, titles) with a locale's catalogues installed, and the measures of what a
// rendered form shows: the WCAG contrast of each text against what lies behind it, and whether
// each text fits its widget.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/product/ProductRegistry.h"
#include "launcher/product/ProductSpecific.h"
#include "launcher/ui/UiLoader.h"
#include "launcher/ui/testing/UiTestSupport.h"

namespace Corvane::Testing {

// The recording services with the product layer's answers for everything that decides the look.
class ProductLookServices : public RecordingServices {
 public:
  QString ProductTitle() override { return CurrentProductSpecific()->ProductTitle(); }
  QString LauncherTitle() override { return CurrentProductSpecific()->LauncherTitle(); }
  bool LoadFonts() override { return CurrentProductSpecific()->LoadFonts(); }
  QString LocalizeStyleSheet(const QString& sheet, const QString& locale) override {
    return CurrentProductSpecific()->LocalizeStyleSheet(sheet, locale);
  }
  QString MinimumSpecs(const QString& key) override {
    return CurrentProductSpecific()->MinimumSpecs(key);
  }
};

// Installs the Launcher's catalogue of `qtLocale` ("de_DE") and the toolkit's, makes the locale the
// default and the product entry's interface locale, as loading a localization does.
class LocaleInstaller {
 public:
  explicit LocaleInstaller(const QString& qtLocale) {
    m_interface = std::make_unique<QBTranslator>();
    m_loaded = m_interface->load(qtLocale, QStringLiteral(":/loc"));
    QCoreApplication::installTranslator(m_interface.get());
    m_toolkit = std::make_unique<QBTranslator>();
    if (m_toolkit->load(qtLocale, QStringLiteral(":/loc/qt"))) {
      QCoreApplication::installTranslator(m_toolkit.get());
    }
    QLocale::setDefault(QLocale(qtLocale));
    QString code = qtLocale;
    code.remove(QLatin1Char('_'));
    CurrentProductEntry().locale = code.toStdString();
  }
  ~LocaleInstaller() {
    QCoreApplication::removeTranslator(m_toolkit.get());
    QCoreApplication::removeTranslator(m_interface.get());
  }
  bool Loaded() const { return m_loaded; }

 private:
  std::unique_ptr<QBTranslator> m_interface;
  std::unique_ptr<QBTranslator> m_toolkit;
  bool m_loaded = false;
};

// WCAG 2.1 relative luminance and contrast ratio.
inline double Luminance(QRgb colour) {
  auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
         0.0722 * linear(qBlue(colour));
}

inline double ContrastRatio(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A widget's text, and a way to take it away for a moment and put it back.
struct TextOf {
  QString text;
  std::function<void(const QString&)> set;
};

inline bool TextAccess(QWidget* widget, TextOf* access) {
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    *access = {label->text(), [label](const QString& t) { label->setText(t); }};
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    // A space, not nothing: a button that paints its caption itself takes a new one only when
    // its text is not empty.
    *access = {button->text(), [button](const QString& t) { button->setText(t.isEmpty() ? QStringLiteral(" ") : t); }};
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    *access = {edit->text(), [edit](const QString& t) { edit->setText(t); }};
  } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
    const int index = box->currentIndex();
    if (index < 0) return false;
    *access = {box->currentText(), [box, index](const QString& t) {
                 box->setItemText(index, t.isEmpty() ? QStringLiteral(" ") : t);
               }};
  } else {
    return false;
  }
  return !access->text.trimmed().isEmpty();
}

// The lowest contrast between a text's colour and what lies under its glyphs, measured on the
// rendered window: the text is the difference between the window drawn with it and without it.
// Answers 1 when the text is invisible (drawn in the colour behind it).
inline double TextContrast(QWidget* window, QWidget* widget) {
  TextOf access;
  if (!TextAccess(widget, &access)) return 0;  // no text
  const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
  const QImage with = window->grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
  access.set(QString());
  const QImage without = window->grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
  access.set(access.text);
  if (with.size() != without.size()) return 0;
  auto difference = [](QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
  };
  int most = 0;
  QRgb textColour = 0;
  for (int y = 0; y < with.height(); ++y) {
    for (int x = 0; x < with.width(); ++x) {
      const int d = difference(with.pixel(x, y), without.pixel(x, y));
      if (d > most) {
        most = d;
        textColour = with.pixel(x, y);
      }
    }
  }
  if (most < 16) return 1;
  double lowest = 21;
  for (int y = 0; y < with.height(); ++y) {
    for (int x = 0; x < with.width(); ++x) {
      if (difference(with.pixel(x, y), without.pixel(x, y)) * 10 < most * 8) continue;
      // Text over nothing (a see-through window) has no background the user can count on.
      if (qAlpha(without.pixel(x, y)) < 250) return 1;
      lowest = std::min(lowest, ContrastRatio(textColour, without.pixel(x, y)));
    }
  }
  return lowest;
}

// Whether a widget's text fits inside it as laid out (wrapped where the widget wraps).
inline bool TextFits(QWidget* widget, std::string* why) {
  TextOf access;
  if (!TextAccess(widget, &access) || !widget->isVisible()) return true;
  const QFontMetrics metrics(widget->font());
  QRect room = widget->contentsRect();
  int needWidth = 0, needHeight = 0;
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    const bool rich = Qt::mightBeRichText(label->text()) || label->textFormat() == Qt::RichText;
    if (rich) {
      QTextDocument document;
      document.setDefaultFont(label->font());
      document.setHtml(label->text());
      document.setDocumentMargin(0);
      if (label->wordWrap()) document.setTextWidth(room.width());
      needWidth = static_cast<int>(std::ceil(document.idealWidth()));
      needHeight = static_cast<int>(std::ceil(document.size().height()));
    } else {
      const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
      const QRect used = metrics.boundingRect(room, flags, label->text());
      needWidth = used.width();
      needHeight = used.height();
    }
  } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    needWidth = metrics.horizontalAdvance(box->text());
    needHeight = metrics.height();
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    // The caption is centred on the button's face, which ends a few pixels inside its rim.
    room = button->rect().adjusted(6, 2, -6, -2);
    needWidth = metrics.horizontalAdvance(button->text());
    needHeight = metrics.height();
  } else if (qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr) {
    needWidth = 0;  // a field scrolls its text; only its height matters
    needHeight = metrics.height();
  } else {
    return true;
  }
  if (needWidth <= room.width() && needHeight <= room.height()) return true;
  *why = widget->objectName().toStdString() + " \"" + access.text.toStdString() + "\" needs " +
         std::to_string(needWidth) + "x" + std::to_string(needHeight) + ", has " +
         std::to_string(room.width()) + "x" + std::to_string(room.height());
  return false;
}

// The widgets below `root` whose texts the user reads.
inline std::vector<QWidget*> TextWidgets(QWidget* root) {
  std::vector<QWidget*> found;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    TextOf access;
    if (TextAccess(widget, &access)) found.push_back(widget);
  }
  return found;
}

}  // namespace Corvane::Testing

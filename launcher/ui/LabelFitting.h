// Label texts broken into lines by the Launcher, and style sheets rewritten per language.
//
// The forms' artwork has fixed sizes: long paths without blanks would not break by themselves,
// and lines of similar length read better. Style sheets are localised from the form's own text,
// stored once on the widget as "original-styleSheet", so repeated language changes never
// localise an already localised sheet.
//
// Threads: the GUI thread.
#pragma once

#include <QFontMetrics>
#include <QString>

class QLabel;
class QWidget;

namespace Corvane {

// The pixel width a label's text may use: the parent's width less its layout's margins (and, in
// a horizontal box, the other widgets and spacing), or the label's own width without a layout;
// less twice the "shadowRadius" and twice the "margin" properties.
int AvailableTextWidth(const QWidget* widget);
// Breaks each line into lines of similar length that fit `width` (unchanged for a Chinese
// default locale or a width of 0 or less).
QString BalanceTextLines(const QString& text, const QFontMetrics& metrics, int width);
// Breaks words wider than `width` after a path separator near their middle.
QString BreakLongPathWords(const QString& text, const QFontMetrics& metrics, int width);
// Refits a plain-text label in place; rich text (containing "<") is left alone.
void WrapLabelBalanced(QLabel* label);

// The widget's style sheet localised by the product's rules for `locale` ("deDE").
void LocalizeWidgetStyleSheet(QWidget* widget, const QString& locale);
// The interface locale's style sheets for the widget and every widget below it.
void ApplyLocaleFonts(QWidget* widget);
// Unpolish and polish, so that rules selecting on a changed property apply.
void RepolishWidget(QWidget* widget);

}  // namespace Corvane

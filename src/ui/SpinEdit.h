#pragma once

#include <QAbstractSpinBox>

namespace ui {

// The block-size field: free text with up and down arrows. The text is kept exactly as typed;
// only the arrows rewrite it, as the number they step to.
class SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget* parent = nullptr);

    // The text as typed, never fixed up.
    QString text() const;
    // Replaces the text as it is.
    void setText(const QString& text);

    // Steps from the value the text reads as, in 64 bits, so stepping never wraps around.
    void stepBy(int steps) override;
    // Any text is acceptable as it stands; the count reads what it can of it.
    QValidator::State validate(QString& input, int& pos) const override;
    // Leaves the text alone.
    void fixup(QString& input) const override;

signals:
    // The text changed, by typing, by an arrow or by setText.
    void textChanged(const QString& text);

protected:
    // Refusals go through here so they can be observed.
    virtual void beep();

    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace ui

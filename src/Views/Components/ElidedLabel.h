#pragma once

#include <QLabel>

// A one-line plain-text label that gives up part of its text for "…" where it does not fit, rather than cutting a
// letter in half; it can shrink to nothing.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Where the text gives way: at its end unless told otherwise.
    void setElideMode(Qt::TextElideMode mode);

    // The text as it shows at the label's width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};

#pragma once

#include <QLabel>

// A one-line plain-text label that ends its text with "…" where it does not fit, rather than cutting a letter in
// half; it can shrink to nothing.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text as it shows at the label's width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

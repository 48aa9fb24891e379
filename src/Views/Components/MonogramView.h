#pragma once

#include <QString>
#include <QWidget>

// A person without a photo: a coloured circle with initials or a person glyph, labelled with the name.
class MonogramView : public QWidget {
    Q_OBJECT

public:
    MonogramView(const QString& displayName, const QString& paletteKey, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_displayName;
    QString m_paletteKey;
};

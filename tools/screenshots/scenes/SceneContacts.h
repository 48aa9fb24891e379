#pragma once

#include <QColor>
#include <QList>
#include <QString>

// A person of the scenes' address book; only those with a photo colour get a card.
struct SceneContact {
    QString name;
    QString handle;
    QColor photo;
};

// Writes the cards of the contacts with a photo into the contacts folder under the file name, each with a
// portrait in its colour.
void writeSceneContacts(const QString& fileName, const QList<SceneContact>& contacts);

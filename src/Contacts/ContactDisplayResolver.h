#pragma once

#include "Contacts/ContactIndexBuilder.h"
#include "Models/Enumerations.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

// Names, one-line labels, titles, grouping keys and photos for stored participant labels, answered from the
// user's contacts. Lives on the main thread; changed() is emitted whenever its maps or isReady change.
class ContactDisplayResolver : public QObject {
    Q_OBJECT

public:
    struct DisplayEntry {
        QString key;   // grouping key; empty for a blank label
        QString title; // name to show
        QString label; // name and formatted handle, or the formatted handle alone

        friend bool operator==(const DisplayEntry&, const DisplayEntry&) = default;
    };

    struct ResolvedParticipant {
        QString canonicalKey;
        QString displayName;
        QString label;
        QString handle; // the participant label exactly as stored
        bool hasImage = false;
        // The handle that keys the person's photo and monogram colour: the smallest avatarHandle() of the person's
        // labels that have a photo, else of all of them, so neither the labels' order nor how they write the
        // handle changes the avatar.
        QString avatarHandle;

        friend bool operator==(const ResolvedParticipant&, const ResolvedParticipant&) = default;
        friend size_t qHash(const ResolvedParticipant& value, size_t seed = 0)
        {
            return qHashMulti(seed, value.canonicalKey, value.displayName, value.label, value.handle, value.hasImage,
                              value.avatarHandle);
        }
    };

    explicit ContactDisplayResolver(QObject* parent = nullptr);
    ContactDisplayResolver(QHash<QString, QString> phoneIndex, QHash<QString, QString> emailIndex,
                           QHash<QString, QString> contactIdentifierIndex, QHash<QString, QByteArray> imageIndex,
                           bool isReady, QObject* parent = nullptr);
    ~ContactDisplayResolver() override;

    // Text rules shared by the whole application.
    static std::optional<QString> canonicalPhoneKey(const QString& text);
    static QString storedHandle(const QString& participantLabel);
    static QString prettifyHandle(const QString& handle);
    // The label's stored handle as a key: an e-mail address trimmed and lower-cased, a phone number's digits,
    // anything else lower-cased.
    static QString avatarHandle(const QString& label);

    bool isReady() const { return m_isReady; }

    QString resolvedName(const QString& label);
    QString title(const QString& rawTitle, const QList<QString>& participantNames);
    QString participantSummary(const QList<QString>& participantNames);
    QList<QString> contactIdentifiers(const QString& label) const;
    QList<ResolvedParticipant> uniqueParticipants(const QList<QString>& participantNames, bool excludingYou);
    std::optional<QByteArray> imageData(const QString& label) const;
    QString canonicalContactKey(const QString& label) const;
    // canonicalContactKey of the label, trimmed, kept per label until the next refresh replaces the maps.
    QString groupingKey(const QString& label);
    QString primaryHandle(const QString& rawTitle, const QList<QString>& participantNames) const;

    // Reads the access state, asks for access when allowed and still open, then empties the maps or installs
    // maps read from the contacts on a pool thread. The future finishes when this refresh has ended; a refresh
    // superseded by a later one installs nothing and leaves isReady alone.
    QFuture<void> refresh(bool enabled, bool requestAccessIfNeeded);

signals:
    void changed();

private:
    static std::optional<std::pair<QString, QString>> parseDecoratedLabel(const QString& label);
    static bool looksLikeHandle(const QString& text);
    static bool looksLikeHandleList(const QString& title);
    static ContactIndexBuilder::Indexes loadContactIndexes(const QString& contactsFolder);

    std::optional<QString> decoratedName(const QString& label) const;
    static QString canonicalIdentifierKey(const QString& handle);
    QList<QString> splitIdentifiers(const QString& title) const;

    const DisplayEntry& cachedEntry(const QString& label);
    DisplayEntry computeDisplayEntry(const QString& label) const;
    QList<DisplayEntry> uniqueEntries(const QList<QString>& labels);
    bool shouldReplaceTitle(const QString& title, const QList<QString>& participantNames) const;
    std::optional<QString> contactIdentifier(const QString& handle) const;
    std::optional<QString> contactName(const QString& handle) const;

    void continueRefresh(quint64 generation, MessagesContactAccessState state,
                         const std::shared_ptr<QPromise<void>>& promise);
    void install(ContactIndexBuilder::Indexes indexes);
    void clearCaches();

    ContactIndexBuilder::Indexes m_indexes;
    bool m_isReady = false;
    QHash<QString, DisplayEntry> m_entryCache;
    QHash<QString, QString> m_groupingKeyCache;
    quint64 m_refreshGeneration = 0;
};

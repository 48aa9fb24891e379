#pragma once

#include "App/AppViewModel.h"
#include "AppTestSupport.h"
#include "Database/ArchiveStore.h"
#include "ManualDelayScheduler.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

// A view model over a real temporary library holding four conversations, names off, on a manual clock:
//   "solo"  with bea@example.org, four messages on May 3, 5 and 7 (three mention pizza)
//   "a1"    with 4155550142, two messages on May 1     } one merged entry (the same ten digits)
//   "a2"    with (415) 555-0142, one message on May 2  }
//   "group" with x@example.org and y@example.org, one message on April 20
// Visible order: solo, the merged entry, group.
class ViewModelFixture : public ::testing::Test {
public:
    static QString mergedID();
    static QString messageID(const QString& thread, const QString& id);

protected:
    void SetUp() override;
    void TearDown() override;

    void store(const ParsedArchivePayload& payload);
    // Runs SQL on the store's connection (temporary triggers that inject faults).
    void execute(const QString& sql);
    void refresh(bool autoSelect);
    // Chooses an entry as the user does and waits until its detail is published.
    void selectExplicitly(const QString& id);
    bool waitUntil(const std::function<bool()>& condition);
    QList<QString> rowIDs() const;

    QTemporaryDir m_folder;
    std::shared_ptr<AppSettings> m_settings;
    std::shared_ptr<ArchiveStore> m_store;
    std::shared_ptr<ManualDelayScheduler> m_clock;
    std::unique_ptr<AppViewModel> m_model;
};

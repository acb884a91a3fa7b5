#include "app/LibraryMerge.h"

#include <algorithm>
#include <map>

namespace quillon::app {

namespace {

Capture mergedCapture(Capture mine, const Capture& disk)
{
    for (const auto& [task, markdown] : disk.results) {
        // A result comes with its producer, or with none when the other process had none for it.
        if (!mine.results.try_emplace(task, markdown).second) continue;
        if (auto producer = disk.producers.find(task); producer != disk.producers.end())
            mine.producers.insert_or_assign(task, producer->second);
    }
    if (!mine.spottedRegions && disk.spottedRegions) mine.spottedRegions = disk.spottedRegions;
    return mine;
}

std::vector<CopiedItem> mergedCopies(const std::vector<CopiedItem>& mine, const std::vector<CopiedItem>& disk)
{
    std::vector<CopiedItem> all;
    std::set<QUuid> ids;
    std::set<QString> texts;
    for (const auto* list : {&mine, &disk}) {
        for (const CopiedItem& item : *list) {
            if (ids.insert(item.id).second) all.push_back(item);
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const CopiedItem& a, const CopiedItem& b) {
        return a.date.secondsSince2001 > b.date.secondsSince2001;
    });
    // The same text copied in both processes counts once, at its newest.
    std::erase_if(all, [&](const CopiedItem& item) { return !texts.insert(item.text).second; });
    if (all.size() > kMaxRecentCopies) all.resize(kMaxRecentCopies);
    return all;
}

} // namespace

std::set<QUuid> captureIds(const std::vector<Capture>& captures)
{
    std::set<QUuid> ids;
    for (const Capture& c : captures) ids.insert(c.id);
    return ids;
}

Library mergeLibrary(const Library& mine, const Library& disk, const LibraryHistory& history)
{
    std::map<QUuid, const Capture*> onDisk;
    for (const Capture& c : disk.captures) onDisk.emplace(c.id, &c);
    const std::set<QUuid> mineIds = captureIds(mine.captures);

    // Captures only the file has go in front of the first capture that follows them there.
    std::map<QUuid, std::vector<const Capture*>> foreignBefore;
    std::vector<const Capture*> pending;
    std::vector<const Capture*> foreignAtEnd;
    for (const Capture& c : disk.captures) {
        if (mineIds.count(c.id)) {
            if (!pending.empty()) foreignBefore[c.id] = std::move(pending);
            pending.clear();
        } else if (!history.removedHere.count(c.id)) {
            pending.push_back(&c);
        }
    }
    foreignAtEnd = std::move(pending);

    Library merged;
    for (const Capture& c : mine.captures) {
        auto before = foreignBefore.find(c.id);
        if (before != foreignBefore.end())
            for (const Capture* f : before->second) merged.captures.push_back(*f);
        auto it = onDisk.find(c.id);
        if (it != onDisk.end()) {
            merged.captures.push_back(mergedCapture(c, *it->second));
        } else if (!history.lastSeen.count(c.id)) {
            merged.captures.push_back(c); // added here, not yet written
        }
        // Otherwise the file had it and no longer has it: another process removed it.
    }
    for (const Capture* f : foreignAtEnd) merged.captures.push_back(*f);
    merged.recentCopies = mergedCopies(mine.recentCopies, disk.recentCopies);
    return merged;
}

} // namespace quillon::app

#pragma once
// The groups already walked under the current top list of the membership export: a set
// of directory ids, compared trimmed and without case. It stops a walk from entering a
// group twice, so groups that contain themselves or each other end.

#include <set>
#include <string>

class VisitedLists
{
public:
    // Forgets every group (before each top list).
    void clear() { m_ids.clear(); }
    // Remembers a group; an empty id (after trimming) is never remembered.
    void add(const std::string& directoryId);
    // True when the group was remembered; never for an empty id, so a group without an
    // id is tried (and its failure reported) rather than taken for one seen before.
    bool contains(const std::string& directoryId) const;

private:
    std::set<std::string> m_ids;
};

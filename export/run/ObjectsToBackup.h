#pragma once
// The table ObjectsToBackup of the backup database: the objects a hot-mode or limited
// run exports, with the objects they reference directly. Whoever picks the objects (the
// backup subscriber chooser, or the migration tool before it starts the program) writes
// rows with Selected true; the dependency gathering adds rows with Selected false. The
// export steps read the table by ObjectType: the steps that export an object's own record
// take every row of their type, the steps that export what hangs off an object only the
// selected rows.
//
// Fields: ObjectID (text: for a subscriber its primary call handler's id, else the
// object's own id), SubscriberObjectID (text: a subscriber's own id, null on other
// rows), DisplayName (text: the alias, for log lines), ObjectType (32-bit integer, the
// codes below), Selected (yes/no). Every reader takes any non-zero Selected for true
// ("Selected<>0"): the program writes 1, but a migration tool's database may hold -1,
// the true of its yes/no columns.
//
// Every function works on the backup database of strBackupConnectString and throws the
// VbError of a failing database call; callers guard it as their step does.

#include <cstdint>
#include <string>

// ObjectType codes: 3, 5 and 6 are the server's own type numbers of these handlers.
enum class BackupObjectType : int32_t {
    Subscriber = 1,
    CallHandler = 3,
    InterviewHandler = 5,
    NameLookupHandler = 6,
};

// True when a row of any type and any Selected value has this ObjectID (compared as the
// table compares text, without case).
bool bObjectIsListedForBackup(const std::string& objectId);

// True when a subscriber row (type 1) has this SubscriberObjectID.
bool bSubscriberIsListedForBackup(const std::string& subscriberObjectId);

// The chooser's writer: adds a selected subscriber row (ObjectID = the subscriber's
// primary call handler, SubscriberObjectID = its own id) unless a subscriber row already
// has that SubscriberObjectID. True when the row was added.
bool AddChosenSubscriberForBackup(const std::string& callHandlerObjectId, const std::string& subscriberObjectId,
                                  const std::string& alias);

// The gathering's writer: adds a dependency row (Selected false, SubscriberObjectID null)
// unless the ObjectID is shorter than 10 characters after trimming blanks or a row of
// any kind already has it. A subscriber dependency carries its own id in
// subscriberObjectId; other objects pass an empty one. True when the row was added.
bool AddDependencyForBackup(const std::string& objectId, const std::string& displayName, BackupObjectType type,
                            const std::string& subscriberObjectId = {});

// Subscribers the operator ticked in the backup subscriber chooser that could not be
// listed because a database call failed. The chooser runs before the run log is open, so
// the run reports them as an error line once it is (ReportChosenSubscribersNotListed).
extern int32_t lChosenSubscribersNotListed;

// When lChosenSubscribersNotListed is above 0: writes the "(error)" line that names their
// number and counts each as left out of the backup (export/base/RunLog.h).
void ReportChosenSubscribersNotListed();

// The number of rows of one type (all of them, Selected or not).
int32_t CountObjectsListedForBackup(BackupObjectType type);

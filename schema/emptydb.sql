-- The empty backup database, shipped as emptydb.mdb in the program folder. Every export
-- run starts from a copy of it; the export steps only append rows.
-- Yes/no columns are BIT holding 1/0, dates DATETIME holding ISO-8601 text, text
-- compares without case, long binary is BLOB.

-- Written by the export driver: one row at the start of a run, the zipped run log at its end.
CREATE TABLE VersionInfo (
    AppVersionMajor INTEGER,
    AppVersionMinor INTEGER,
    AppVersionRev INTEGER,
    OlvaneVersionMajor INTEGER,
    OlvaneVersionMinor INTEGER,
    OlvaneVersionRev INTEGER,
    OlvaneVersionBuild INTEGER,
    OlvaneVersionbQRN BIT DEFAULT 0,
    UserName TEXT COLLATE NOCASE,
    DomainName TEXT COLLATE NOCASE,
    BackedUpServerName TEXT COLLATE NOCASE,
    BackupStartTime DATETIME,
    OlvaneServerName TEXT COLLATE NOCASE,
    LogFileZIP BLOB
);

-- Written by the time-zone table builder, one row per time zone of the machine.
CREATE TABLE OlvaneTimeZones (
    DisplayName TEXT COLLATE NOCASE,
    TESKHash INTEGER,
    GMTOffset INTEGER
);

-- Written by the backup subscriber chooser, the dependency gathering or a migration tool.
CREATE TABLE ObjectsToBackup (
    ObjectID TEXT COLLATE NOCASE,
    SubscriberObjectID TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    ObjectType INTEGER,
    Selected BIT DEFAULT 0
);

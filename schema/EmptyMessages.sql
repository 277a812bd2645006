-- The empty message database, shipped as EmptyMessages.mdb in the program folder. The
-- voice message export copies it for every message database of a run.
-- Yes/no columns are BIT holding 1/0, dates DATETIME holding ISO-8601 text, text
-- compares without case, long binary is BLOB.

-- Written by the mailbox export, one row per voice message.
CREATE TABLE Messages (
    FromAddress TEXT COLLATE NOCASE,
    FromAlias TEXT COLLATE NOCASE,
    ToSubscriberObjectID TEXT COLLATE NOCASE,
    ToAlias TEXT COLLATE NOCASE,
    ArrivalTime DATETIME,
    Subject TEXT COLLATE NOCASE,
    CallerANI TEXT COLLATE NOCASE,
    SensitivityPrivate BIT DEFAULT 0,
    PriorityUrgent BIT DEFAULT 0,
    Read BIT DEFAULT 0,
    Outsidecaller BIT DEFAULT 0,
    MessageID TEXT COLLATE NOCASE,
    IsSecure BIT DEFAULT 0,
    MessageAttachment BLOB
);

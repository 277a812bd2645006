-- The demo server's database (the file OlvaneDb of the machine folder): the server's
-- views, as tables of the same names and columns, that the export program reads
-- through ODBC. MakeDemoServer creates these tables and fills them with generated rows.
-- Yes/no columns are BIT holding 1/0, dates DATETIME holding ISO-8601 text, text
-- compares without case.

-- Configuration nodes of the server, one row per dotted node name.
CREATE TABLE vw_Configuration (
    FullName TEXT COLLATE NOCASE,
    Value TEXT COLLATE NOCASE
);

-- Subscribers of every type: 1 and 3 have mailboxes, 0 is an archived mailbox.
CREATE TABLE vw_Subscriber (
    SubscriberObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    FirstName TEXT COLLATE NOCASE,
    LastName TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    SubscriberType INTEGER,
    CallHandlerObjectID TEXT COLLATE NOCASE,
    DirectoryID TEXT COLLATE NOCASE,
    COSObjectID TEXT COLLATE NOCASE,
    LocationObjectID TEXT COLLATE NOCASE,
    SMTPAddress TEXT COLLATE NOCASE,
    Language INTEGER,
    ClockMode INTEGER,
    ListInDirectory BIT DEFAULT 0,
    HiddenInDirectory BIT DEFAULT 0,
    Undeletable BIT DEFAULT 0,
    TimeZoneID INTEGER,
    StreamPath TEXT COLLATE NOCASE
);

-- Call handlers: the system's own (IsPrimary 0) and each subscriber's primary one.
CREATE TABLE vw_CallHandler (
    CallHandlerObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    TextName TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    IsPrimary BIT DEFAULT 0,
    Language INTEGER,
    MaxMsgLen INTEGER,
    OneKeyDelay INTEGER,
    EditMsg BIT DEFAULT 0,
    SendUrgentMsg INTEGER,
    SendPrivateMsg INTEGER,
    PrePendDigits TEXT COLLATE NOCASE,
    AdministratorObjectID TEXT COLLATE NOCASE,
    AdministratorObjectIDType INTEGER,
    RecipientObjectID TEXT COLLATE NOCASE,
    RecipientObjectIDType INTEGER,
    AfterMessageAction INTEGER,
    AfterMessageConversation TEXT COLLATE NOCASE,
    AfterMessageObjectID TEXT COLLATE NOCASE,
    AfterMessageObjectIDType INTEGER,
    ScheduleObjectName TEXT COLLATE NOCASE,
    Undeletable BIT DEFAULT 0,
    StreamPath TEXT COLLATE NOCASE
);

-- Greetings of the call handlers, several per handler.
CREATE TABLE vw_MessagingRule (
    MessagingRuleObjectID TEXT COLLATE NOCASE,
    ParentObjectID TEXT COLLATE NOCASE,
    ParentAlias TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    Action INTEGER,
    ConversationName TEXT COLLATE NOCASE,
    DestinationObjectID TEXT COLLATE NOCASE,
    DestinationObjectIDType INTEGER,
    IgnoreDigits BIT DEFAULT 0,
    PlayWhat INTEGER,
    RepromptDelay INTEGER,
    Reprompts INTEGER,
    PlayPleaseRecordPrompt BIT DEFAULT 0,
    TimeExpires DATETIME,
    StreamPath TEXT COLLATE NOCASE
);

-- Public distribution lists; lists without a directory id exist only on the server.
CREATE TABLE vw_DistributionList (
    SystemDListObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    DirectoryID TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    HiddenInDirectory BIT DEFAULT 0,
    AdministratorObjectID TEXT COLLATE NOCASE,
    AdministratorObjectIDType INTEGER,
    StreamPath TEXT COLLATE NOCASE
);

-- Interview handlers.
CREATE TABLE vw_InterviewHandler (
    InterviewHandlerObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    TextName TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    Language INTEGER,
    SendUrgentMsg INTEGER,
    AdministratorObjectID TEXT COLLATE NOCASE,
    AdministratorObjectIDType INTEGER,
    RecipientObjectID TEXT COLLATE NOCASE,
    RecipientObjectIDType INTEGER,
    AfterMessageAction INTEGER,
    AfterMessageConversation TEXT COLLATE NOCASE,
    AfterMessageObjectID TEXT COLLATE NOCASE,
    AfterMessageObjectIDType INTEGER,
    StreamPath TEXT COLLATE NOCASE
);

-- Routing rules: where an incoming call goes first.
CREATE TABLE vw_Rule (
    RoutingRuleObjectID TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    RuleIndex INTEGER,
    Type INTEGER,
    State INTEGER,
    Condition TEXT COLLATE NOCASE,
    Action INTEGER,
    ActionObjectID TEXT COLLATE NOCASE,
    ActionObjectType INTEGER,
    Target TEXT COLLATE NOCASE,
    Language TEXT COLLATE NOCASE,
    flags INTEGER
);

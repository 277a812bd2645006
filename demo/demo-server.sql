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

-- Subscribers of every type: 1 and 3 have mailboxes, 0 is an archived mailbox. The
-- columns of the server's newer versions (conversation, DCR, skip and broadcast
-- settings) are there whatever version the demo registry reports: the program copies
-- them only from servers new enough to have them.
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
    DirectoryHandlerObjectID TEXT COLLATE NOCASE,
    COSObjectID TEXT COLLATE NOCASE,
    LocationObjectID TEXT COLLATE NOCASE,
    SwitchID INTEGER,
    SMTPAddress TEXT COLLATE NOCASE,
    RemoteAddress TEXT COLLATE NOCASE,
    BillingID TEXT COLLATE NOCASE,
    BusinessTelephoneNumber TEXT COLLATE NOCASE,
    PrimaryFaxNumber TEXT COLLATE NOCASE,
    FaxSendNumber TEXT COLLATE NOCASE,
    ReferralExtension TEXT COLLATE NOCASE,
    Language INTEGER,
    ConversationName TEXT COLLATE NOCASE,
    AllowedConversations INTEGER,
    AllowVUI BIT DEFAULT 0,
    CollectDigitsViaSpeech INTEGER,
    ClockMode INTEGER,
    TimeZoneID INTEGER,
    Speed INTEGER,
    Volume INTEGER,
    PromptSpeed INTEGER,
    AddressMode INTEGER,
    StackOrder INTEGER,
    UseBriefPrompts BIT DEFAULT 0,
    GreetByName BIT DEFAULT 0,
    NewMailUser BIT DEFAULT 0,
    ListInDirectory BIT DEFAULT 0,
    HiddenInDirectory BIT DEFAULT 0,
    Undeletable BIT DEFAULT 0,
    ExitAction INTEGER,
    ExitConversation TEXT COLLATE NOCASE,
    ExitObjectID TEXT COLLATE NOCASE,
    ExitObjectIDType INTEGER,
    PWDTMF TEXT COLLATE NOCASE,
    PWCantChange BIT DEFAULT 0,
    PWDoesntExpire BIT DEFAULT 0,
    PWLocked BIT DEFAULT 0,
    PWMustChange BIT DEFAULT 0,
    SkipPWForKnownDevice BIT DEFAULT 0,
    EncryptMessages INTEGER,
    DCRReviewEnabled BIT DEFAULT 0,
    DCRReviewTimeout INTEGER,
    DCRSendEnabled BIT DEFAULT 0,
    DCRSendTimeout INTEGER,
    SkipAheadTime INTEGER,
    SkipBackTime INTEGER,
    CommandInterdigitDelay INTEGER,
    ContinuousAdd BIT DEFAULT 0,
    MsgConfBeforeDelete BIT DEFAULT 0,
    MsgStatusOnHangup BIT DEFAULT 0,
    NameConfWhenAddressing BIT DEFAULT 0,
    SendConv INTEGER,
    JumpToMessagesOnLogin BIT DEFAULT 0,
    MenuRetries INTEGER,
    RepeatMenu INTEGER,
    FirstDigitTimeout INTEGER,
    InterDigitDelay INTEGER,
    EnableMsgLocator BIT DEFAULT 0,
    SendBroadcastMsg BIT DEFAULT 0,
    SendBroadcastMsgMultiSvr BIT DEFAULT 0,
    UpdateBroadcastMsg BIT DEFAULT 0,
    VoiceNameRequired BIT DEFAULT 0,
    EnAltGreetDontRingPhone BIT DEFAULT 0,
    EnAltGreetPreventMsg BIT DEFAULT 0,
    EnAltGreetPreventSkip BIT DEFAULT 0,
    SayAltGreetWarning BIT DEFAULT 0,
    SayANI BIT DEFAULT 0,
    SayCopiedNames BIT DEFAULT 0,
    SayDistributionList BIT DEFAULT 0,
    SayMsgNumber BIT DEFAULT 0,
    SaySender BIT DEFAULT 0,
    SaySenderExtension BIT DEFAULT 0,
    SayTimestampAfter BIT DEFAULT 0,
    SayTimestampBefore BIT DEFAULT 0,
    SayTotalNew BIT DEFAULT 0,
    SayTotalNewEmail BIT DEFAULT 0,
    SayTotalNewFax BIT DEFAULT 0,
    SayTotalNewVoice BIT DEFAULT 0,
    SayTotalReceipts BIT DEFAULT 0,
    SayTotalSaved BIT DEFAULT 0,
    StreamPath TEXT COLLATE NOCASE
);

-- The server's system-wide settings, one row per "@" name.
CREATE TABLE vw_OlvaneSetupParameters (
    Name TEXT COLLATE NOCASE,
    Value TEXT COLLATE NOCASE,
    Description TEXT COLLATE NOCASE
);

-- The subscribers' notification devices (phones, pagers, mail addresses), several per
-- subscriber, most of them inactive.
CREATE TABLE vw_NotificationDevice (
    NotificationDeviceObjectID TEXT COLLATE NOCASE,
    ParentObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    DlvDeviceActive BIT DEFAULT 0,
    DlvDeviceType INTEGER,
    DlvDevicePhoneNumber TEXT COLLATE NOCASE,
    DlvDeviceSMTPAddress TEXT COLLATE NOCASE,
    DlvDeviceAfterDialDigits TEXT COLLATE NOCASE,
    DlvDeviceDialDelay INTEGER,
    DlvDeviceRingsToWait INTEGER,
    DlvDeviceWaitConnect BIT DEFAULT 0,
    DlvDeviceRetriesOnBusy INTEGER,
    DlvDeviceBusyRetryInterval INTEGER,
    DlvDeviceRetriesOnRNA INTEGER,
    DlvDeviceRNARetryInterval INTEGER,
    DlvDeviceConversation TEXT COLLATE NOCASE,
    DlvDeviceSendCallerInfo BIT DEFAULT 0,
    DlvDeviceSendCount INTEGER,
    DlvDeviceStaticText TEXT COLLATE NOCASE,
    SwitchID INTEGER
);

-- The notification rule of each device, its alias the device's followed by " Rule";
-- criteria and events are byte lists.
CREATE TABLE vw_NotificationRule (
    NotificationRuleObjectID TEXT COLLATE NOCASE,
    ParentObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    DlvRuleCriteriaID BLOB,
    DlvRuleEvent BLOB,
    DlvRuleFailRule TEXT COLLATE NOCASE,
    DlvRuleInitialDelay INTEGER,
    DlvRuleRepeatInterval INTEGER,
    DlvRuleRepeatNotify BIT DEFAULT 0,
    DlvRuleSchedule INTEGER
);

-- The subscribers' message-waiting indicators.
CREATE TABLE vw_NotificationMWI (
    NotificationMWIObjectID TEXT COLLATE NOCASE,
    ParentObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    MWIExtension TEXT COLLATE NOCASE,
    MWIMediaTypes INTEGER,
    MWIMessageTypes INTEGER,
    MWIOn BIT DEFAULT 0,
    MWIPortNumber INTEGER,
    MWIUpdateDisplay BIT DEFAULT 0,
    SwitchID INTEGER
);

-- The subscribers' own distribution lists, with their recorded names.
CREATE TABLE vw_PersonalDList (
    PersonalDListObjectID TEXT COLLATE NOCASE,
    ParentObjectID TEXT COLLATE NOCASE,
    ParentAlias TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    StreamPath TEXT COLLATE NOCASE
);

-- The members of the private lists, each a subscriber (object type 1).
CREATE TABLE vw_PersonalDListMember (
    ParentObjectID TEXT COLLATE NOCASE,
    ObjectID TEXT COLLATE NOCASE,
    ObjectType INTEGER,
    Alias TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE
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

-- The server's contact rules (the table itself): how each call handler transfers calls,
-- a standard, an alternate and an off-hours rule per handler, each on one of the two
-- telephone switches (SwitchID 0 or 1). PlayTransferWaitPrompt is a column of servers
-- from 4.1 on.
CREATE TABLE ContactRule (
    ContactRuleObjectID TEXT COLLATE NOCASE,
    ParentObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    Active BIT DEFAULT 0,
    TransferType INTEGER,
    Extension TEXT COLLATE NOCASE,
    SwitchID INTEGER,
    Action INTEGER,
    PlayWhat INTEGER,
    RNAAction INTEGER,
    TimeExpires DATETIME,
    TransferAnnounce BIT DEFAULT 0,
    TransferConfirm BIT DEFAULT 0,
    TransferDtDetect BIT DEFAULT 0,
    TransferHoldingMode INTEGER,
    TransferIntroduce BIT DEFAULT 0,
    TransferRings INTEGER,
    TransferScreening BIT DEFAULT 0,
    PlayTransferWaitPrompt BIT DEFAULT 0
);

-- The server's view of the contact rules.
CREATE VIEW vw_ContactRule AS SELECT * FROM ContactRule;

-- The menu keys of the call handlers: twelve per handler (0 to 9, * and #), most of them
-- unconfigured (action 0, not locked).
CREATE TABLE vw_MenuEntry (
    MenuEntryObjectID TEXT COLLATE NOCASE,
    ParentObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    Action INTEGER,
    ConversationName TEXT COLLATE NOCASE,
    DestinationObjectID TEXT COLLATE NOCASE,
    DestinationObjectIDType INTEGER,
    Locked BIT DEFAULT 0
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

-- Every subscriber of the directory, on this server or another: what the membership
-- export matches directory members against.
CREATE TABLE vw_Subscriber_Global (
    SubscriberObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    DirectoryID TEXT COLLATE NOCASE
);

-- The directory domains the server's directory monitor attaches to, with the domain
-- controller it uses for each.
CREATE TABLE vw_ADDomain (
    DomainName TEXT COLLATE NOCASE,
    CurrentDC TEXT COLLATE NOCASE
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

-- Classes of service, each naming the restriction tables it applies to transfers, fax
-- delivery and outcalls (a Null where none applies).
CREATE TABLE vw_COS (
    COSObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    TextName TEXT COLLATE NOCASE,
    MaxMsgLen INTEGER,
    XferRestrictionObjectID TEXT COLLATE NOCASE,
    FaxRestrictionObjectID TEXT COLLATE NOCASE,
    OutcallRestrictionObjectID TEXT COLLATE NOCASE
);

-- Locations (the server's own, where its subscribers are).
CREATE TABLE vw_Location (
    LocationObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    TextName TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE
);

-- Schedules: the holiday setting and, per weekday, the server's active half hours (48
-- flags from midnight on).
CREATE TABLE vw_Schedule (
    ScheduleObjectID TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    IgnoreHolidays BIT DEFAULT 0,
    Sunday TEXT COLLATE NOCASE,
    Monday TEXT COLLATE NOCASE,
    Tuesday TEXT COLLATE NOCASE,
    Wednesday TEXT COLLATE NOCASE,
    Thursday TEXT COLLATE NOCASE,
    Friday TEXT COLLATE NOCASE,
    Saturday TEXT COLLATE NOCASE
);

-- Restriction tables and their number patterns (ParentObjectID is the table's
-- RestrictionObjectID, Index the pattern's place in it).
CREATE TABLE vw_RestrictionTable (
    RestrictionObjectID TEXT COLLATE NOCASE,
    TextName TEXT COLLATE NOCASE,
    DefaultBlocked BIT DEFAULT 0,
    MaxDigits INTEGER,
    MinDigits INTEGER
);

CREATE TABLE vw_RestrictionPattern (
    ParentObjectID TEXT COLLATE NOCASE,
    [Index] INTEGER,
    NumberPattern TEXT COLLATE NOCASE,
    Blocked BIT DEFAULT 0
);

-- The indexes a real server has on the columns the export looks rows up by: without
-- them every look-up of a subscriber's devices, rules, lists and handlers reads the
-- whole table, and an export grows with the square of the server.
CREATE INDEX ix_Subscriber_Object ON vw_Subscriber (SubscriberObjectID);
CREATE INDEX ix_Subscriber_CallHandler ON vw_Subscriber (CallHandlerObjectID);
CREATE INDEX ix_Configuration_FullName ON vw_Configuration (FullName);
CREATE INDEX ix_NotificationDevice_Parent ON vw_NotificationDevice (ParentObjectID);
CREATE INDEX ix_NotificationDevice_Object ON vw_NotificationDevice (NotificationDeviceObjectID);
CREATE INDEX ix_NotificationRule_Parent ON vw_NotificationRule (ParentObjectID, Alias);
CREATE INDEX ix_NotificationMWI_Parent ON vw_NotificationMWI (ParentObjectID);
CREATE INDEX ix_PersonalDList_Parent ON vw_PersonalDList (ParentObjectID);
CREATE INDEX ix_PersonalDListMember_Parent ON vw_PersonalDListMember (ParentObjectID);
CREATE INDEX ix_CallHandler_Object ON vw_CallHandler (CallHandlerObjectID);
CREATE INDEX ix_ContactRule_Parent ON ContactRule (ParentObjectID, Alias);
CREATE INDEX ix_MessagingRule_Parent ON vw_MessagingRule (ParentObjectID);

-- The questions of each interview handler, with their recorded prompts.
CREATE TABLE vw_InterviewQuestion (
    InterviewQuestionObjectID TEXT COLLATE NOCASE,
    ParentObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    MaxMsgLength INTEGER,
    StreamText TEXT COLLATE NOCASE,
    StreamPath TEXT COLLATE NOCASE
);

-- Name lookup (directory) handlers. Each of the Exit, NoInput, NoSelection and Zero
-- settings names an object by type and id; SearchScope 4 searches the scope list that
-- SearchScopeObjectID names.
CREATE TABLE vw_NameLookupHandler (
    NameLookupHandlerObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    TextName TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    AutoRoute BIT DEFAULT 0,
    EndDialDelay INTEGER,
    ExitAction INTEGER,
    ExitConversation TEXT COLLATE NOCASE,
    ExitObjectIDType INTEGER,
    ExitObjectID TEXT COLLATE NOCASE,
    Language INTEGER,
    MaxMatches INTEGER,
    MenuStyle INTEGER,
    NoInputAction INTEGER,
    NoInputConversation TEXT COLLATE NOCASE,
    NoInputObjectIDType INTEGER,
    NoInputObjectID TEXT COLLATE NOCASE,
    NoSelectionAction INTEGER,
    NoSelectionConversation TEXT COLLATE NOCASE,
    NoSelectionObjectIDType INTEGER,
    NoSelectionObjectID TEXT COLLATE NOCASE,
    PlayAllNames BIT DEFAULT 0,
    SayExtension BIT DEFAULT 0,
    SearchByFirstName BIT DEFAULT 0,
    SearchScope INTEGER,
    SearchScopeObjectID TEXT COLLATE NOCASE,
    Tries INTEGER,
    UseStarToExit BIT DEFAULT 0,
    ZeroAction INTEGER,
    ZeroConversation TEXT COLLATE NOCASE,
    ZeroObjectIDType INTEGER,
    ZeroObjectID TEXT COLLATE NOCASE
);

-- Scope lists: the directory groups a name lookup handler may search, each tied to a
-- public distribution list by its directory id.
CREATE TABLE vw_ScopeDList (
    ScopeDListObjectID TEXT COLLATE NOCASE,
    DirectoryID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE
);

-- The DTMF access ids (extensions) of every object; a subscriber (ParentObjectIDType 1)
-- has one primary id (IsPRimaryID 1) and may have alternate ones. Ids created before the
-- server knew aliases, descriptions and types hold Null there.
CREATE TABLE vw_DTMFAccessID (
    DTMFAccessIDObjectID TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    ParentObjectID TEXT COLLATE NOCASE,
    ParentObjectIDType INTEGER,
    IsPRimaryID BIT DEFAULT 0,
    Alias TEXT COLLATE NOCASE,
    Description TEXT COLLATE NOCASE,
    DTMFAccessIDType INTEGER
);

-- The subscribers' addressing history (the server's table, not a view): the objects
-- each subscriber (ParentObjectID) has addressed messages to.
CREATE TABLE PersonalAddressMember (
    ObjectID TEXT COLLATE NOCASE,
    ObjectType INTEGER,
    ParentObjectID TEXT COLLATE NOCASE
);

CREATE INDEX ix_InterviewHandler_Object ON vw_InterviewHandler (InterviewHandlerObjectID);
CREATE INDEX ix_InterviewQuestion_Parent ON vw_InterviewQuestion (ParentObjectID);
CREATE INDEX ix_NameLookupHandler_Object ON vw_NameLookupHandler (NameLookupHandlerObjectID);
CREATE INDEX ix_ScopeDList_Object ON vw_ScopeDList (ScopeDListObjectID);
CREATE INDEX ix_DistributionList_Directory ON vw_DistributionList (DirectoryID);
CREATE INDEX ix_DTMFAccessID_Parent ON vw_DTMFAccessID (ParentObjectID);
CREATE INDEX ix_PersonalAddressMember_Parent ON PersonalAddressMember (ParentObjectID);
CREATE INDEX ix_MenuEntry_Parent ON vw_MenuEntry (ParentObjectID);
-- The Domino directory of a server on a Domino back end: one row naming its Domino
-- server and directory database file; empty on an Exchange back end.
CREATE TABLE DominoAddressBook (
    server TEXT COLLATE NOCASE,
    AddressBook TEXT COLLATE NOCASE
);

-- Every handler of the server by its own type number: call handlers (the subscribers'
-- primary ones too) 3, interview handlers 5, name lookup handlers 6.
CREATE VIEW vw_Handler AS
    SELECT CallHandlerObjectID AS ObjectID, 3 AS ObjectType, Alias FROM vw_CallHandler
    UNION ALL SELECT InterviewHandlerObjectID, 5, Alias FROM vw_InterviewHandler
    UNION ALL SELECT NameLookupHandlerObjectID, 6, Alias FROM vw_NameLookupHandler;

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
-- settings) are there, since the demo server is of version 5.0(0.1).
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
-- telephone switches (SwitchID 0 or 1).
CREATE TABLE ContactRule (
    ContactRuleObjectID TEXT COLLATE NOCASE,
    ParentObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    Active BIT DEFAULT 0,
    TransferType INTEGER,
    Extension TEXT COLLATE NOCASE,
    SwitchID INTEGER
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

-- The subscribers of every server of the network, as the membership step looks members
-- up by their directory id; on the demo server only its own.
CREATE VIEW vw_Subscriber_Global AS SELECT DirectoryID, SubscriberObjectID, Alias FROM vw_Subscriber;

-- The Domino directory of a server on a Domino back end: one row naming its Domino
-- server and directory database file; empty on an Exchange back end.
CREATE TABLE DominoAddressBook (
    server TEXT COLLATE NOCASE,
    AddressBook TEXT COLLATE NOCASE
);

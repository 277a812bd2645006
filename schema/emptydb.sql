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

-- Written by step 1: one row per routing rule of the server.
CREATE TABLE RoutingRules (
    Action INTEGER,
    ActionObjectID TEXT COLLATE NOCASE,
    ActionObjectType INTEGER,
    Condition TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    Flags INTEGER,
    Language TEXT COLLATE NOCASE,
    ObjectID TEXT COLLATE NOCASE,
    RuleIndex INTEGER,
    State INTEGER,
    Target TEXT COLLATE NOCASE,
    Type INTEGER
);

-- Written by steps 10 and 11: the system call handlers, then the subscribers' primary
-- call handlers (IsPrimary tells them apart); voice names of system handlers only.
CREATE TABLE CallHandlers (
    PrePendDigits TEXT COLLATE NOCASE,
    SendPrivateMsg INTEGER,
    AdministratorObjectID TEXT COLLATE NOCASE,
    AdministratorObjectIDType INTEGER,
    AfterMessageAction INTEGER,
    AfterMessageConversation TEXT COLLATE NOCASE,
    AfterMessageObjectID TEXT COLLATE NOCASE,
    AfterMessageObjectIDType INTEGER,
    Alias TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    EditMsg BIT DEFAULT 0,
    IsPrimary BIT DEFAULT 0,
    Language INTEGER,
    MaxMsgLen INTEGER,
    ObjectID TEXT COLLATE NOCASE,
    OneKeyDelay INTEGER,
    RecipientObjectID TEXT COLLATE NOCASE,
    RecipientObjectIDType INTEGER,
    ScheduleObjectName TEXT COLLATE NOCASE,
    SendUrgentMsg INTEGER,
    TextName TEXT COLLATE NOCASE,
    Undeletable BIT DEFAULT 0,
    SwitchID INTEGER,
    VoiceName BLOB
);

-- Written by step 12: one row per subscriber of type 1 or 3 (in hot mode the listed
-- ones). Columns of newer servers stay at their defaults on older ones; VoiceName holds
-- the recorded name when voice names are included.
CREATE TABLE Subscribers (
    AllowedConversations INTEGER,
    AllowVUI BIT DEFAULT 0,
    CollectDigitsViaSpeech INTEGER,
    DCRReviewEnabled BIT DEFAULT 0,
    DCRReviewTimeout INTEGER,
    DCRSendEnabled BIT DEFAULT 0,
    DCRSendTimeout INTEGER,
    DirectoryHandlerObjectID TEXT COLLATE NOCASE,
    EncryptMessages INTEGER,
    SkipAheadTime INTEGER,
    SkipBackTime INTEGER,
    SkipPasswordForKnownDevice BIT DEFAULT 0,
    CommandInterDigitDelay INTEGER,
    ContinuousAdd BIT DEFAULT 0,
    MsgConfBeforeDelete BIT DEFAULT 0,
    MsgStatusOnHangup BIT DEFAULT 0,
    NameConfWhenAddressing BIT DEFAULT 0,
    SendConv INTEGER,
    JumptoMessagesOnLogin BIT DEFAULT 0,
    MenuRetries INTEGER,
    RepeatMenu INTEGER,
    FirstDigitTimeout INTEGER,
    InterDigitDelay INTEGER,
    EnableMsgLocator BIT DEFAULT 0,
    PromptSpeed INTEGER,
    SendBroadcastMsg BIT DEFAULT 0,
    SendBroadcastMsgMultiSvr BIT DEFAULT 0,
    UpdateBroadcastMsg BIT DEFAULT 0,
    VoiceNameRequired BIT DEFAULT 0,
    EnAltGreetDontRingPhone BIT DEFAULT 0,
    EnAltGreetPreventMsg BIT DEFAULT 0,
    EnAltGreetPreventSkip BIT DEFAULT 0,
    AddressMode INTEGER,
    Alias TEXT COLLATE NOCASE,
    AudioSpeed INTEGER,
    AudioVolume INTEGER,
    BillingID TEXT COLLATE NOCASE,
    BusinessTelephoneNumber TEXT COLLATE NOCASE,
    CallHandlerObjectID TEXT COLLATE NOCASE,
    ClockMode INTEGER,
    IsClockMode24Hour INTEGER,
    ConversationName TEXT COLLATE NOCASE,
    COSObjectID TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    ExitAction INTEGER,
    ExitConversation TEXT COLLATE NOCASE,
    ExitObjectID TEXT COLLATE NOCASE,
    ExitObjectIDType INTEGER,
    FaxSendNumber TEXT COLLATE NOCASE,
    FirstName TEXT COLLATE NOCASE,
    GreetByName BIT DEFAULT 0,
    HiddenInDirectory BIT DEFAULT 0,
    Language INTEGER,
    LastName TEXT COLLATE NOCASE,
    ListInDirectory BIT DEFAULT 0,
    LocationObjectID TEXT COLLATE NOCASE,
    ObjectID TEXT COLLATE NOCASE,
    NewMailUser BIT DEFAULT 0,
    PrimaryFaxNumber TEXT COLLATE NOCASE,
    PWCantChange BIT DEFAULT 0,
    PWDoesntExpire BIT DEFAULT 0,
    PWDTMF TEXT COLLATE NOCASE,
    PWLocked BIT DEFAULT 0,
    PWMustChange BIT DEFAULT 0,
    ReferralExtension TEXT COLLATE NOCASE,
    RemoteAddress TEXT COLLATE NOCASE,
    SayAltGreetWarning BIT DEFAULT 0,
    SayANI BIT DEFAULT 0,
    SayCopiedNames BIT DEFAULT 0,
    SayDistributionList BIT DEFAULT 0,
    SayMsgNumber BIT DEFAULT 0,
    SaySender BIT DEFAULT 0,
    SaySenderExtension BIT DEFAULT 0,
    SayTimestampAfter BIT DEFAULT 0,
    SayTimeStampBefore BIT DEFAULT 0,
    SayTotalNew BIT DEFAULT 0,
    SayTotalNewEmail BIT DEFAULT 0,
    SayTotalNewFax BIT DEFAULT 0,
    SayTotalNewVoice BIT DEFAULT 0,
    SayTotalReceipts BIT DEFAULT 0,
    SayTotalSaved BIT DEFAULT 0,
    SMTPAddress TEXT COLLATE NOCASE,
    Speed INTEGER,
    StackOrder INTEGER,
    SubscriberType INTEGER,
    SwitchID INTEGER,
    TimezoneID INTEGER,
    Undeletable BIT DEFAULT 0,
    UseBriefPrompts BIT DEFAULT 0,
    Volume INTEGER,
    VoiceName BLOB
);

-- Written by step 13: the subscribers' notification devices, each completed with its
-- notification rule (RuleCriteriaID and RuleEvent as comma-separated byte values).
CREATE TABLE NotificationDevices (
    Alias TEXT COLLATE NOCASE,
    DeviceActive BIT DEFAULT 0,
    DeviceAfterDialDigits TEXT COLLATE NOCASE,
    DeviceBusyRetryInterval INTEGER,
    DeviceDialDelay INTEGER,
    DeviceDeliveryConversation TEXT COLLATE NOCASE,
    DevicePhoneNumber TEXT COLLATE NOCASE,
    DeviceRetriesOnBusy INTEGER,
    DeviceRetriesOnRNA INTEGER,
    DeviceRingsToWait INTEGER,
    DeviceRNARetryInterval INTEGER,
    DeviceSendCallerID BIT DEFAULT 0,
    DeviceSendCount INTEGER,
    DeviceSMTPAddress TEXT COLLATE NOCASE,
    DeviceStaticText TEXT COLLATE NOCASE,
    DeviceType INTEGER,
    DeviceWaitConnect BIT DEFAULT 0,
    SwitchID INTEGER,
    RuleCriteriaID TEXT COLLATE NOCASE,
    RuleEvent TEXT COLLATE NOCASE,
    RuleFailRule TEXT COLLATE NOCASE,
    RuleInitialDelay INTEGER,
    RuleRepeatInterval INTEGER,
    RuleRepeatNotify BIT DEFAULT 0,
    RuleSchedule INTEGER,
    ParentObjectID TEXT COLLATE NOCASE
);

-- Written by step 17: the subscribers' message-waiting indicators.
CREATE TABLE MWIDevices (
    Alias TEXT COLLATE NOCASE,
    Extension TEXT COLLATE NOCASE,
    MediaTypes INTEGER,
    MessageTypes INTEGER,
    MWIOn BIT DEFAULT 0,
    PortNumber INTEGER,
    UpdateDisplay BIT DEFAULT 0,
    SwitchID INTEGER,
    ParentObjectID TEXT COLLATE NOCASE
);

-- Written by step 20: the subscribers' own distribution lists with their recorded
-- names, and the members of each list (ParentObjectID is the list's ObjectID).
CREATE TABLE PrivateLists (
    ParentObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    ObjectID TEXT COLLATE NOCASE,
    VoiceName BLOB
);

CREATE TABLE PrivateListMembers (
    ParentObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    ObjectID TEXT COLLATE NOCASE,
    ObjectIDType INTEGER
);

-- Written by step 2: one row per telephony integration (switch) of the server, from its
-- registry; SwitchID is the number that subscribers, handlers and devices name.
CREATE TABLE Switches (
    DisplayName TEXT COLLATE NOCASE,
    SwitchID INTEGER
);

-- Written by step 3: one row per class of service, with the restriction tables (the
-- ObjectID of RestrictionTables rows) it applies to transfers, fax delivery and outcalls.
CREATE TABLE COS (
    XferRestrictionObjectID TEXT COLLATE NOCASE,
    FaxRestrictionObjectID TEXT COLLATE NOCASE,
    OutcallRestrictionObjectID TEXT COLLATE NOCASE,
    DisplayName TEXT COLLATE NOCASE,
    ObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE
);

-- Written by step 4: one row per location of the server.
CREATE TABLE Locations (
    DisplayName TEXT COLLATE NOCASE,
    ObjectID TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE
);

-- Written by step 5: each schedule's name and object id, then the whole schedule with its
-- holiday setting and the server's own value for each weekday.
CREATE TABLE Schedules (
    DisplayName TEXT COLLATE NOCASE,
    ObjectID TEXT COLLATE NOCASE
);

CREATE TABLE OlvaneSchedules (
    ObjectID TEXT COLLATE NOCASE,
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

-- Written by step 18: the restriction tables, and their number patterns
-- (RestrictionTableObjectID is the table's ObjectID, SequenceNumber the pattern's place
-- in it).
CREATE TABLE RestrictionTables (
    DefaultBlocked BIT DEFAULT 0,
    DisplayName TEXT COLLATE NOCASE,
    MaxDigits INTEGER,
    MinDigits INTEGER,
    ObjectID TEXT COLLATE NOCASE
);

CREATE TABLE RestrictionPatterns (
    Blocked BIT DEFAULT 0,
    NumberPattern TEXT COLLATE NOCASE,
    RestrictionTableObjectID TEXT COLLATE NOCASE,
    SequenceNumber INTEGER
);

-- Written by step 6: the public distribution lists that have a directory id, with their
-- recorded names when list voice names are included; step 21 walks their membership.
CREATE TABLE PublicDistributionLists (
    DisplayName TEXT COLLATE NOCASE,
    ObjectID TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    DirectoryID TEXT COLLATE NOCASE,
    HiddenInDirectory BIT DEFAULT 0,
    AdministratorObjectID TEXT COLLATE NOCASE,
    AdministratorObjectIDType INTEGER,
    VoiceName BLOB
);

-- Written by step 7: the interview handlers with their recorded names, and the
-- questions of each (ParentObjectID is the handler's ObjectID) with their prompts.
CREATE TABLE Interviewers (
    DisplayName TEXT COLLATE NOCASE,
    ObjectID TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    AdministratorObjectID TEXT COLLATE NOCASE,
    AdministratorObjectIDType INTEGER,
    AfterMessageAction INTEGER,
    AfterMessageConversation TEXT COLLATE NOCASE,
    AfterMessageObjectID TEXT COLLATE NOCASE,
    AfterMessageObjectIDType INTEGER,
    Language INTEGER,
    RecipientObjectID TEXT COLLATE NOCASE,
    RecipientObjectIDType INTEGER,
    SendUrgentMsg INTEGER,
    VoiceName BLOB
);

CREATE TABLE InterviewQuestions (
    Alias TEXT COLLATE NOCASE,
    MaxMsgLength INTEGER,
    ParentObjectID TEXT COLLATE NOCASE,
    StreamText TEXT COLLATE NOCASE,
    Stream BLOB
);

-- Written by step 8: the name lookup (directory) handlers. Each of the Exit, NoInput,
-- NoSelection and Zero object pairs is set only when its type is above 0; a search
-- scope of 4 names the public distribution list (its ObjectID) searched.
CREATE TABLE NameLookupHandlers (
    Alias TEXT COLLATE NOCASE,
    AutoRoute BIT DEFAULT 0,
    DisplayName TEXT COLLATE NOCASE,
    DTMFAccessID TEXT COLLATE NOCASE,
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
    ObjectID TEXT COLLATE NOCASE,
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

-- Written by step 9: the subscribers' alternate extensions (ParentObjectID is the
-- subscriber's ObjectID). Servers before 4.0.4.0 keep no alias, description or type for
-- them: the alias is then made up, Description is 0 and Type 1.
CREATE TABLE DTMFAccessID (
    DTMFAccessID TEXT COLLATE NOCASE,
    ParentObjectID TEXT COLLATE NOCASE,
    Alias TEXT COLLATE NOCASE,
    Description TEXT COLLATE NOCASE,
    Type INTEGER
);

-- Written by step 19 on servers from 7.0.0.0 on: the subscribers' addressing history,
-- the objects each subscriber (ParentObjectID) has addressed messages to.
CREATE TABLE MRU (
    TargetObjectID TEXT COLLATE NOCASE,
    TargetObjectType INTEGER,
    ParentObjectID TEXT COLLATE NOCASE
);

-- Written by step 14: the menu keys of the exported call handlers (ParentObjectID is the
-- handler's ObjectID); only the configured keys, except in hot mode.
CREATE TABLE MenuEntries (
    Alias TEXT COLLATE NOCASE,
    Action INTEGER,
    ConversationName TEXT COLLATE NOCASE,
    DestinationObjectID TEXT COLLATE NOCASE,
    DestinationObjectIDType INTEGER,
    Locked BIT DEFAULT 0,
    ParentObjectID TEXT COLLATE NOCASE
);

-- Written by step 15: the greetings of the exported call handlers that are in force or
-- recorded, with the recording when the greeting options include it.
CREATE TABLE MessagingRules (
    PlayPleaseRecordPrompt BIT DEFAULT 0,
    Alias TEXT COLLATE NOCASE,
    Action INTEGER,
    ConversationName TEXT COLLATE NOCASE,
    DestinationObjectID TEXT COLLATE NOCASE,
    DestinationObjectIDType INTEGER,
    IgnoreDigits BIT DEFAULT 0,
    PlayWhat INTEGER,
    RepromptDelay INTEGER,
    Reprompts INTEGER,
    TimeExpires DATETIME,
    ParentObjectID TEXT COLLATE NOCASE,
    Greeting BLOB
);

-- Written by step 16: the transfer rules of the exported call handlers, their transfer
-- settings under the "Xfer" names.
CREATE TABLE ContactRules (
    PlayTransferWaitPrompt BIT DEFAULT 0,
    Alias TEXT COLLATE NOCASE,
    Action INTEGER,
    Extension TEXT COLLATE NOCASE,
    PlayWhat INTEGER,
    RNAAction INTEGER,
    SwitchID INTEGER,
    TimeExpires DATETIME,
    XferAnnounce BIT DEFAULT 0,
    XferConfirm BIT DEFAULT 0,
    XFerDTDetect BIT DEFAULT 0,
    XFerHoldingMode INTEGER,
    XferIntroduce BIT DEFAULT 0,
    XFerRings INTEGER,
    XFerScreening BIT DEFAULT 0,
    XFerType INTEGER,
    ParentObjectID TEXT COLLATE NOCASE
);

-- Written by step 21: the flat membership of the public lists, one row per list and
-- subscriber found anywhere below it (DLObjectID is the list's ObjectID).
CREATE TABLE PublicDistributionListMembers (
    DLObjectID TEXT COLLATE NOCASE,
    SubscriberObjectID TEXT COLLATE NOCASE,
    SubscriberAlias TEXT COLLATE NOCASE
);

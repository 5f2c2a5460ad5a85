// Identifiers of the language resource set. Every language module supplies
// the same identifiers with the same kinds of resource; the server loads each
// resource by these numbers.
#ifndef VRN_RESOURCE_IDS_H
#define VRN_RESOURCE_IDS_H

// Main window: menu, accelerator table, icon and help table.
#define ID_MAIN_WINDOW 11000

// Push buttons that act as OK and Cancel in every dialog.
#define DID_OK 1
#define DID_CANCEL 2

// ---- menu 11000 and the commands it sends ----------------------------------
#define IDM_FILE 11201
#define IDM_GLOBAL_TRACE_ONOFF 11202
#define IDM_GLOBAL_TRACE_CLOSE 11203
#define IDM_VIEW_CLEAR 11204
#define IDM_VIEW_SAVE 11205
#define IDM_VIEW_PRINT 11206
#define IDM_CHOOSE_PRINTER 11207
#define IDM_EXIT 11208
#define IDM_EDIT 11209
#define IDM_EDIT_HEADER 11210
#define IDM_EDIT_FOOTER 11211
#define IDM_EDIT_TRACE_FILE 11212
#define IDM_PRINT_TRACE_FILE 11213
#define IDM_EDIT_GLOBAL_TRACE_FILE 11214
#define IDM_PRINT_GLOBAL_TRACE_FILE 11215
#define IDM_OPTIONS 11216
#define IDM_DEFAULT_SETTINGS 11217
#define IDM_SAVE_OPTIONS 11218
#define IDM_ACTIONS 11219
#define IDM_PROCESSES_THREADS 11220
#define IDM_START_SESSIONS 11221
#define IDM_MANAGE_SESSIONS 11222
#define IDM_TOOLS 11223
#define IDM_OS2_WINDOW 11224
#define IDM_RUNNING_PROCESSES 11225
#define IDM_HELP 11230
#define IDM_HELP_INDEX 11231
#define IDM_HELP_GENERAL 11232
#define IDM_HELP_FOR_HELP 11233
#define IDM_ABOUT 11234
// Find, filter and highlight in the trace view (Edit menu).
#define IDM_FIND 11240
#define IDM_FIND_NEXT 11241
#define IDM_FIND_PREVIOUS 11242
#define IDM_VIEW_FILTER 11243
#define IDM_VIEW_HIGHLIGHT 11244
// The timeline pane (Edit menu, Ctrl+T).
#define IDM_TIMELINE 11245
// Options > Forwarding...: the relay that the server's lines go to.
#define IDM_FORWARD 11250
// Sent by the Space key only.
#define IDM_VIEW_FOLLOW 11300

// ---- message texts, titles and formats --------------------------------------
#define IDS_EXIT_TITLE 11400
#define IDS_EXIT_QUESTION 11401
#define IDS_CHOOSE_TRACE_FILE_FOR 11402
#define IDS_KILL_PROCESS_QUESTION 11403
#define IDS_KILL_PROCESS_TITLE 11404
#define IDS_FATAL_ERROR_TITLE 11405
#define IDS_QUEUE_READ_FAILED 11406
#define IDS_TOO_MANY_SESSIONS 11407
#define IDS_TOO_MANY_PROCESSES 11408
#define IDS_OVERFLOW_ERROR_TITLE 11409
#define IDS_CHOOSE_PROGRAM_TITLE 11410
#define IDS_START_PROGRAM_FAILED 11411
#define IDS_START_SESSION_TITLE 11412
#define IDS_ERROR_TITLE 11413
#define IDS_INVALID_DISK_DATA 11414
#define IDS_MESSAGE_TITLE 11415
#define IDS_SESSION_TERMINATED 11416
#define IDS_PROCESS_TERMINATED 11417
#define IDS_ALREADY_REGISTERED 11418
#define IDS_FILE_IN_USE 11419
#define IDS_PROCESS_REMOVED 11420
#define IDS_PROCESS_REGISTERED 11421
#define IDS_THREAD_REGISTERED 11422
#define IDS_THREAD_REMOVED 11423
#define IDS_SAVE_VIEW_TITLE 11424
#define IDS_OVERWRITE_QUESTION 11425
#define IDS_HEADER_FILE_TITLE 11426
#define IDS_FOOTER_FILE_TITLE 11427
#define IDS_HELP_WINDOW_TITLE 11428
#define IDS_VIEW_TRACE_FILE_TITLE 11429
#define IDS_PRINT_TRACE_FILE_TITLE 11430
#define IDS_TOO_MANY_THREADS 11431
#define IDS_WARNING_TITLE 11432
#define IDS_CHANGE_LANGUAGE_QUESTION 11433
#define IDS_LANGUAGE_TITLE 11434
#define IDS_PROCESS_COUNT 11435
#define IDS_PROCESS_THREAD 11436
// A writer of the shared-memory transport ended while writing (one, several).
#define IDS_LOST_ENDED_WRITING_ONE 11437
#define IDS_LOST_ENDED_WRITING_MANY 11438
// Ours: the line of a registered process that ended without RQ_STOP_PROCESS.
#define IDS_PROCESS_ENDED_UNSTOPPED 11450
// Ours: a file dialog gave a name longer than the field it is for.
#define IDS_FILE_NAME_TOO_LONG 11451
// The find bar, the filter's status line and the view dialogs' messages.
#define IDS_FIND_LABEL 11460
#define IDS_FIND_REGEX 11461
#define IDS_FIND_CASE 11462
#define IDS_FIND_NEXT 11463
#define IDS_FIND_PREVIOUS 11464
#define IDS_FIND_CLOSE 11465
#define IDS_FIND_NOT_FOUND 11466
#define IDS_FIND_BAD_PATTERN 11467
#define IDS_FIND_WRAPPED_TO_START 11468
#define IDS_FIND_WRAPPED_TO_END 11469
#define IDS_FILTER_STATUS 11470
#define IDS_BAD_PATTERN 11471
// The find bar when its hit left the history; the timeline pane's texts.
#define IDS_FIND_HIT_GONE 11440
#define IDS_TIMELINE_FOLLOW 11441
#define IDS_TIMELINE_ZOOM_IN 11442
#define IDS_TIMELINE_ZOOM_OUT 11443
#define IDS_TIMELINE_UNREGISTERED 11444
#define IDS_TIMELINE_GAP 11445
#define IDS_TIMELINE_NOT_SHOWN 11446
#define IDS_TIMELINE_GONE 11447
#define IDS_TIMELINE_SPAN 11448
// The status line's counts of what the server dropped.
#define IDS_DROP_STATUS 11480
#define IDS_DROP_LOST_IN_FILE 11481
#define IDS_DROP_UNNAMED_FILE 11482
// Forwarding to a syslog relay: the status line, the line that reports lines
// dropped from a full spool, and the messages of the Forwarding dialog.
#define IDS_FORWARD_WAITING 11490
#define IDS_FORWARD_OFF_BECAUSE 11491
#define IDS_FORWARD_SENDING 11492
#define IDS_FORWARD_OFF 11493
#define IDS_FORWARD_DROPPED 11494
#define IDS_FORWARD_TITLE 11495
#define IDS_FORWARD_BAD_SETTING 11496
#define IDS_FORWARD_NOT_SAVED 11497

// ---- window titles, notebook status lines and tabs ------------------------
#define IDS_MAIN_TITLE 11500
#define IDS_MAIN_TITLE_TRACING_ON 11501
#define IDS_MAIN_TITLE_TRACING_OFF 11502
#define IDS_STATUS_FILES 11505
#define IDS_STATUS_EDITOR 11506
#define IDS_STATUS_FORMATS 11507
#define IDS_STATUS_TRACING 11508
#define IDS_STATUS_LANGUAGE 11509
#define IDS_STATUS_DISPLAY 11510
#define IDS_TAB_FILES 11511
#define IDS_TAB_EDITOR 11512
#define IDS_TAB_FORMATS 11513
#define IDS_TAB_TRACING 11514
#define IDS_TAB_LANGUAGE 11515
#define IDS_TAB_DISPLAY 11516

// ---- help table 11000 and its subtables (a resource type of their own) -----
#define IDH_MAIN_WINDOW 11501
#define IDH_EXIT 11502
#define IDH_START_SESSIONS 11503
#define IDH_PROCESSES_THREADS 11504
#define IDH_MANAGE_SESSIONS 11505
#define IDH_SETTINGS 11506
#define IDH_RUNNING_PROCESSES 11507
#define IDH_VIEW_FILTER 11520
#define IDH_VIEW_HIGHLIGHT 11521
#define IDH_TIMELINE 11523

// ---- dialog 11700, Exit ----------------------------------------------------
#define IDD_EXIT 11700
#define IDC_EXIT_SAVE_WINDOW_SIZE 11701
#define IDC_EXIT_ICON 11713

// ---- dialog 11702, Start Sessions ----------------------------------------
#define IDD_START_SESSIONS 11702
#define IDC_START_PROGRAM_LABEL 11703
#define IDC_START_PROGRAM 11704
#define IDC_START_CHOOSE 11705
#define IDC_START_PARAMETERS_LABEL 11706
#define IDC_START_PARAMETERS 11707
#define IDC_START_SESSION_NAME_LABEL 11708
#define IDC_START_SESSION_NAME 11709
#define IDC_START_START 11710
#define IDC_START_HELP 11711

// ---- dialog 11719, Processes & Threads ------------------------------------
#define IDD_PROCESSES_THREADS 11719
#define IDC_PT_LIST 11721
#define IDC_PT_TRACE_ON 11722
#define IDC_PT_MONITOR 11723
#define IDC_PT_TRACE_GROUP 11724
#define IDC_PT_FILE_LABEL 11725
#define IDC_PT_FILE 11726
#define IDC_PT_OPEN 11727
#define IDC_PT_CLOSE 11728
#define IDC_PT_CHOOSE 11729
#define IDC_PT_APPEND 11730
#define IDC_PT_KILL 11731
#define IDC_PT_HELP 11732
#define IDC_PT_THREADS 11772
#define IDC_PT_PROCESSES 11778
#define IDC_PT_LIST_GROUP 11780

// ---- dialog 11733, Manage Sessions ---------------------------------------
#define IDD_MANAGE_SESSIONS 11733
#define IDC_MS_LABEL 11734
#define IDC_MS_LIST 11735
#define IDC_MS_SELECT 11736
#define IDC_MS_KILL 11737
#define IDC_MS_HELP 11738

// ---- dialog 11739, Settings (notebook frame) --------------------------------
#define IDD_SETTINGS 11739
#define IDC_SET_NOTEBOOK 11768
#define IDC_SET_HELP 11767

// ---- dialog 11800, Running Processes --------------------------------------
#define IDD_RUNNING_PROCESSES 11800
#define IDC_RP_COUNT 11801
#define IDC_RP_HEADER 11802
#define IDC_RP_REFRESH 11803
#define IDC_RP_HELP 11804
#define IDC_RP_KILL 11807
#define IDC_RP_LIST 11808

// ---- page 11900, Files -----------------------------------------------------
#define IDD_PAGE_FILES 11900
#define IDC_FILES_GROUP 11740
#define IDC_FILES_GLOBAL_LABEL 11748
#define IDC_FILES_GLOBAL 11749
#define IDC_FILES_GLOBAL_CHOOSE 11750
#define IDC_FILES_HEADER_LABEL 11751
#define IDC_FILES_HEADER 11752
#define IDC_FILES_HEADER_CHOOSE 11753
#define IDC_FILES_FOOTER_LABEL 11754
#define IDC_FILES_FOOTER 11755
#define IDC_FILES_FOOTER_CHOOSE 11756

// ---- page 11901, Editor ----------------------------------------------------
#define IDD_PAGE_EDITOR 11901
#define IDC_EDITOR_GROUP 11905
#define IDC_EDITOR_CURRENT_LABEL 11773
#define IDC_EDITOR_CURRENT 11774
#define IDC_EDITOR_INVOCATION_LABEL 11775
#define IDC_EDITOR_INVOCATION 11776

// ---- page 11902, Formats ---------------------------------------------------
#define IDD_PAGE_FORMATS 11902
#define IDC_FORMATS_GROUP 11747
#define IDC_FORMATS_TRACE_LABEL 11741
#define IDC_FORMATS_TRACE 11742
#define IDC_FORMATS_DATE_LABEL 11743
#define IDC_FORMATS_DATE 11744
#define IDC_FORMATS_TIME 11745
#define IDC_FORMATS_TIME_LABEL 11746

// ---- page 11903, Tracing ---------------------------------------------------
#define IDD_PAGE_TRACING 11903
#define IDC_TRACING_GROUP 11759
#define IDC_TRACING_MODE_GROUP 11908
#define IDC_TRACING_BY_PROCESS 11760
#define IDC_TRACING_BY_THREAD 11761
#define IDC_TRACING_UNREGISTERED_TO_PROCESS 11762
#define IDC_TRACING_UNREGISTERED_TO_PROCESS_LABEL 11910
#define IDC_TRACING_THREAD1_AS_PROCESS 11777
#define IDC_TRACING_THREAD1_AS_PROCESS_LABEL 11911
#define IDC_TRACING_GLOBAL_GROUP 11909
#define IDC_TRACING_GLOBAL_ALL 11764
#define IDC_TRACING_GLOBAL_UNREGISTERED 11763
#define IDC_TRACING_SOURCE_CHANGES 11769
#define IDC_TRACING_APPEND 11765
#define IDC_TRACING_MONITOR 11766

// ---- page 11904, Language --------------------------------------------------
#define IDD_PAGE_LANGUAGE 11904
#define IDC_LANGUAGE_GROUP 11757
#define IDC_LANGUAGE_LIST 11758

// ---- page 11950, Display ---------------------------------------------------
#define IDD_PAGE_DISPLAY 11950
#define IDC_DISPLAY_FONT 11906
#define IDC_DISPLAY_FONT_CHOOSE 11907
#define IDC_DISPLAY_SECONDS 11951
#define IDC_DISPLAY_FONT_GROUP 11965
#define IDC_DISPLAY_REFRESH_LABEL 11966
#define IDC_DISPLAY_MANUAL_REFRESH 11968
#define IDC_DISPLAY_RP_GROUP 11969
#define IDC_DISPLAY_REFRESH_SECONDS 11970

// ---- the find bar under the trace view (no template; its controls' numbers
// lead to their help) ----------------------------------------------------------
#define IDC_FIND_FIELD 11971
#define IDC_FIND_REGEX 11972
#define IDC_FIND_CASE 11973
#define IDC_FIND_NEXT 11974
#define IDC_FIND_PREVIOUS 11975
#define IDC_FIND_CLOSE 11976
#define IDC_FIND_STATUS 11977
// The counts of dropped requests and lost lines in the status line (its help).
#define IDC_DROP_STATUS 11978

// ---- dialog 11980, Filter view -----------------------------------------------
#define IDD_VIEW_FILTER 11980
#define IDC_FILTER_INCLUDE_GROUP 11981
#define IDC_FILTER_INCLUDE 11982
#define IDC_FILTER_INCLUDE_REGEX 11983
#define IDC_FILTER_INCLUDE_CASE 11984
#define IDC_FILTER_EXCLUDE_GROUP 11985
#define IDC_FILTER_EXCLUDE 11986
#define IDC_FILTER_EXCLUDE_REGEX 11987
#define IDC_FILTER_EXCLUDE_CASE 11988
#define IDC_FILTER_CLEAR 11989
#define IDC_FILTER_HELP 11990
#define IDC_FILTER_LINES_LABEL 12201
#define IDC_FILTER_LINES 12202

// ---- the timeline pane of the main window (its help window number) --------
#define IDD_TIMELINE 12210
#define IDC_TIMELINE_CANVAS 12211
#define IDC_TIMELINE_FOLLOW 12212
#define IDC_TIMELINE_ZOOM_IN 12213
#define IDC_TIMELINE_ZOOM_OUT 12214
#define IDC_TIMELINE_SPAN 12215

// ---- dialog 11991, Highlight lines -------------------------------------------
// Rule n (0..7) has its pattern at IDC_HIGHLIGHT_PATTERN + 10 * n, its check
// boxes and colour button right after it.
#define IDD_VIEW_HIGHLIGHT 11991
#define IDC_HIGHLIGHT_PATTERN_LABEL 11992
#define IDC_HIGHLIGHT_REGEX_LABEL 11993
#define IDC_HIGHLIGHT_CASE_LABEL 11994
#define IDC_HIGHLIGHT_COLOUR_LABEL 11995
#define IDC_HIGHLIGHT_CLEAR 11996
#define IDC_HIGHLIGHT_HELP 11997
#define IDC_HIGHLIGHT_PATTERN 12011
#define IDC_HIGHLIGHT_REGEX 12012
#define IDC_HIGHLIGHT_CASE 12013
#define IDC_HIGHLIGHT_COLOUR 12014
#define IDC_HIGHLIGHT_STEP 10

// ---- dialog 12100, Forwarding ------------------------------------------------
#define IDD_FORWARD 12100
#define IDC_FORWARD_TARGET_LABEL 12101
#define IDC_FORWARD_TARGET 12102
#define IDC_FORWARD_TLS 12103
#define IDC_FORWARD_CA_LABEL 12104
#define IDC_FORWARD_CA 12105
#define IDC_FORWARD_CERT_LABEL 12106
#define IDC_FORWARD_CERT 12107
#define IDC_FORWARD_KEY_LABEL 12108
#define IDC_FORWARD_KEY 12109
#define IDC_FORWARD_APP_LABEL 12110
#define IDC_FORWARD_APP 12111
#define IDC_FORWARD_PRI_LABEL 12112
#define IDC_FORWARD_PRI 12113
#define IDC_FORWARD_PEN_LABEL 12114
#define IDC_FORWARD_PEN 12115
#define IDC_FORWARD_SPOOL_LABEL 12116
#define IDC_FORWARD_SPOOL 12117
#define IDC_FORWARD_ALL_LINES 12118
#define IDC_FORWARD_STATE 12119
#define IDC_FORWARD_HELP 12120
// Help subtable of the Forwarding dialog.
#define IDH_FORWARD 11522

#endif

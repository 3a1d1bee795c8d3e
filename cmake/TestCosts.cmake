# What each heavy test takes, so that `ctest -j N` starts no more work than the machine
# carries. CTest counts every test as one of its N slots; ./test.sh and the loaded suite
# give two slots a processor (most cases spend their time waiting on the simulated
# board's frames and the UI's events), so a slot is half a processor, and a case that
# keeps more busy declares PROCESSORS: two slots for each processor it keeps busy, as
# measured on a quiet machine (CPU time over wall time of the case alone). A case asking
# for more slots than `ctest -j` has runs alone.
#
# The few cases that hold a wait to a bound of time on purpose (a stop, a refusal or an
# acknowledge that must come promptly, a recorder that must not be handed more frames than
# the seconds that passed): they are labelled "timed" and run alone, so that the bound is
# the code's, never that of a machine loaded by the suite's other cases. They come first,
# as the first matching entry sets a case's properties.
set(_timed RUN_SERIAL TRUE LABELS timed)
ostrevo_test_cost(driver_tests "^(LinkTest[.]ALostAcknowledgeDoesNotHoldUpVendorRequests|VideoTest[.]OpenVideoOfABoardThatDoesNotAnswerEndsWithinItsLimit)$" ${_timed})
ostrevo_test_cost(sdk_tests "^SdkTest[.]SizesNoBoardStreamsAreRefusedAtOnce$" ${_timed})
ostrevo_test_cost(session_tests "^LiveRunLogicTest[.]StopWakesAWaitingGrabAndJoinsWithinABound$" ${_timed})
ostrevo_test_cost(record_tests "^LiveSessionTest[.]TheLiveViewDropsPicturesBeforeTheRecordingDropsFrames$" ${_timed})
ostrevo_test_cost(dialogs_tests "^DebugDialogTest[.]ASecondScriptWhileOneRunsIsRefusedAndClosingStopsIt$" ${_timed})

# A live case plays the simulated board at the sensor's full size through the real SDK
# and plug-in: the board's sensor and sending threads, the link's and the stream stage's
# threads, the grab and display threads (with the picture's conversion) each take a share
# of a processor, about a processor and a half in all; the heaviest take two.
set(_live "^(LivePreviewTest|LiveSessionTest|LiveReinitTest|LiveHotPlugTest|BoardEndToEndTest|MainCloseTest|MainExitTest|MainWindowPlayTest|MainWindowFocusSave|PreviewWindowTest|MainWindowRecording|FocusBoardTest|SaveBoardTest|EngineEndToEnd)[.]")
set(_heaviest "^(MainCloseTest[.]ExitAndSignal|LivePreviewTest[.](Binned|OneShotWhiteBalance)|LiveSessionTest[.]TheRecording)")
foreach(t session_tests main_tests main_tests_chs record_tests video_dialog_tests video_dialog_tests_chs focus_tests
          save_tests imagetest_e2e)
  ostrevo_test_cost(${t} "${_heaviest}" PROCESSORS 4)
  ostrevo_test_cost(${t} "${_live}" PROCESSORS 3)
  ostrevo_test_cost(${t} "PaneStaysInItsStrip" PROCESSORS 3)
endforeach()
foreach(lang en chs)
  ostrevo_test_cost(imagetest_pane_${lang} "^OverlayWindowTest[.]Live" PROCESSORS 3)
endforeach()
ostrevo_test_cost(sdk_tests "Sim4208Session" PROCESSORS 3)
ostrevo_test_cost(driver_tests "^(VideoTest[.]FullSize|SimSensorLinkTest[.]ShippedListStreams)" PROCESSORS 3)
# Single-threaded full-size work of a processor's worth for a minute or more alone. The
# byte orders' case takes 45 s of a processor (every detector's fast form beside its
# reference on four full-size charts): 180 s on a machine as loaded as the suite's own
# load average of 30, so it is given more than the cases' 300 s.
ostrevo_test_cost(imagetest_defects_tests "^FastForms[.]FullSizeSimulatedChartsInEveryByteOrder$" PROCESSORS 2 TIMEOUT 900)
ostrevo_test_cost(imagetest_defects_tests "^FastForms[.]FullSize" PROCESSORS 2)
ostrevo_test_cost(isp_tests "^(Demosaic[.]EveryVectorWidth|FramePipeline[.]FullSize)" PROCESSORS 2)
# The memory case counts the pages a recording touches for the first time: under
# AddressSanitizer the freed blocks wait in its quarantine instead of being taken again,
# so every block the encoder and the file writer free and take again in a frame would
# count as new memory (654 pages over 8 frames there, against 0-40 with the quarantine
# off). That case runs with the quarantine off; every other check of the sanitizer stays.
ostrevo_test_cost(record_tests "^RecorderTest[.]AFullSizeRecordingTakesNoNewMemoryPerFrame$" PROCESSORS 2
                  ENVIRONMENT_MODIFICATION ASAN_OPTIONS=set:quarantine_size_mb=0)
ostrevo_test_cost(record_tests "^RecorderTest[.](AFullSize|FullSize)" PROCESSORS 2)
# Several processes writing one settings file at once.
ostrevo_test_cost(platform_tests "^(IniTest[.]Concurrent|IniLockTest[.]WritersInSeveralProcesses)" PROCESSORS 4)

# What each heavy test takes, so that `ctest -j N` starts no more work than the machine
# carries. CTest counts every test as one of its N slots; ./test.sh and the loaded suite
# give two slots a processor (most cases spend their time waiting on the simulated
# board's frames and the UI's events), so a slot is half a processor, and a case that
# keeps more busy declares PROCESSORS: two slots for each processor it keeps busy, as
# measured on a quiet machine (CPU time over wall time of the case alone). A case asking
# for more slots than `ctest -j` has runs alone.

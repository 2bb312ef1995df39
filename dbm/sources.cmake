# The inner loops of the zone library are written to vectorise; -O2 alone
# uses a cost model that leaves them scalar.
set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "-ftree-vectorize")

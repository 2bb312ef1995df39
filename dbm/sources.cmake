# The inner loops of the zone library are written to vectorise; -O2 alone
# uses a cost model that leaves them scalar.
set(ZORVEL_EXTRA_OPTIONS -ftree-vectorize)

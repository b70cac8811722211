# Removes a record folder that an interrupted run left in the test prefix's profile folders, so
# the tests, which refuse a profile that already has one, can start again.
file(GLOB left ${PREFIX}/drive_c/users/*/.config/corvane)
if(left)
  file(REMOVE_RECURSE ${left})
endif()

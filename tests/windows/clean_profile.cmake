# Removes a record folder and a scratch folder that an interrupted run left in the test prefix's
# profile folders, so the tests, which refuse a profile that already has a record folder, can
# start again.
file(GLOB left ${PREFIX}/drive_c/users/*/.config/corvane ${PREFIX}/drive_c/users/*/corvane-test-scratch)
if(left)
  file(REMOVE_RECURSE ${left})
endif()

# No display: the viewer says so in one line on standard error and ends with status 2, instead of running
# on SDL's invisible offscreen driver.
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin "$@"

export SDL_AUDIODRIVER=dummy
e2e_start_viewer
e2e_wait_exit 10
e2e_expect_end 2 yes
grep -qx 'mdctscope: no window could be opened' "$E2E_WORK/viewer.log" || e2e_fail "no such line on stderr"
echo PASS

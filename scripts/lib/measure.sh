# Sourced by the scripts that compare the agent's load harness with wrk.
# measure COMMAND...: runs a client, then prints "requests bytes cpu_seconds context_switches" taken from its
# output (the harness's "requests=... bytes=..." line or wrk's summary) and from its rusage. Fails when the
# client does.
measure() {
  python3 - "$@" <<'EOF'
import os, re, subprocess, sys
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, text=True)
out = p.stdout.read()
_, status, ru = os.wait4(p.pid, 0)
cpu = ru.ru_utime + ru.ru_stime
csw = ru.ru_nvcsw + ru.ru_nivcsw
if status != 0:
    sys.stderr.write(out)
    sys.exit("run failed")
m = re.search(r"requests=(\d+) bytes=(\d+)", out)
if m:
    print(m.group(1), m.group(2), "%.3f" % cpu, csw)
else:
    m = re.search(r"(\d+) requests in [\d.]+\w+, ([\d.]+)(\w+) read", out)
    if not m:
        sys.stderr.write(out)
        sys.exit("no figures in the output")
    print(m.group(1), float(m.group(2)) * {"B": 1, "KB": 2**10, "MB": 2**20, "GB": 2**30}[m.group(3)], "%.3f" % cpu, csw)
EOF
}

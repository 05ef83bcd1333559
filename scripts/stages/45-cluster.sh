# The README's cluster recipes, run as users run them: a one-node Slurm
# cluster of the stage's own (munge, slurmctld, slurmd) runs a batch as a
# job array of shards with --update, whose outputs must match a one-process
# batch of the same list, and a second run must find every pair up to date;
# then GNU parallel splits a batch over ssh to a private sshd on a loopback
# port, with its own keys. Everything started here is stopped by its pid.
set -euo pipefail
source scripts/lib.sh
repo=$PWD
need_groups build tests cluster ||
  skip_stage "munge, Slurm, sshd or GNU parallel cannot be installed"

configure_gxx_tree
cmake --build "$gxx_tree" -j "$CORVANE_JOBS" --target corvane_tool >/dev/null
tool=$(realpath "$gxx_tree/tools/corvane/corvane")

state=$(mktemp -d)
chmod 755 "$state"
started=()
stop_all() {
  local pid
  cd /
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$state"
}
trap stop_all EXIT
# A port of the loopback that nothing listens on now.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Waits up to 30 s (or $wait_seconds) for a command to succeed.
await() {
  for _ in $(seq $((${wait_seconds:-30} * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "== gave up waiting for: $*"
  return 1
}
show_logs() { tail -n 20 "$state"/*.log "$state"/ssh/*.log >&2 2>/dev/null || true; }

# The work: 200 voices under one bed, as a job of many small files; the
# tool on PATH, as an installed one is, for the jobs and the ssh sessions.
bin=$state/bin
mkdir -p "$bin"
ln -s "$tool" "$bin/corvane"
export PATH=$bin:$PATH
work=$state/work
mkdir -p "$work/voice"
sox -n -r 16000 -c 1 -b 16 "$work/bed.wav" synth 0.5 pinknoise gain -12
for i in $(seq 0 199); do
  sox -n -r 16000 -c 1 -b 16 "$work/voice/u$i.wav" synth 0.5 sine $((200 + i)) gain -6
done
cd "$work"
find voice -name '*.wav' -printf '%p\tbed.wav\tout/%f\n' >pairs.tsv
# No folder made here: the batch makes the list's own.
sed 's|\tout/|\treference/|' pairs.tsv | corvane batch -q -j 1 --ledger "$state/reference-ledger" -
same_as_reference() {
  local name count
  count=$(find out -name '*.wav' | wc -l)
  [ "$count" -eq 200 ] || { echo "== out holds $count files, not 200"; return 1; }
  for name in reference/*.wav; do
    cmp -s "$name" "out/${name#reference/}" || { echo "== out/${name#reference/} differs"; return 1; }
  done
}

section "munge"
key=$state/munge.key
dd if=/dev/urandom of="$key" bs=1024 count=1 2>/dev/null
chmod 400 "$key"
munged --foreground --force --key-file="$key" --socket="$state/munge.socket" --pid-file="$state/munged.pid" \
  --log-file="$state/munged.log" --seed-file="$state/munge.seed" 2>>"$state/munged.log" &
started+=($!)
await munge --socket="$state/munge.socket" -n || { show_logs; exit 1; }

section "slurmctld and slurmd"
host=$(hostname -s)
mkdir -p "$state/ctld" "$state/spool"
cat >"$state/slurm.conf" <<CONF
ClusterName=corvane
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$(id -un)
AuthType=auth/munge
AuthInfo=socket=$state/munge.socket
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=work Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$state/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" 2>>"$state/slurmctld.log" &
started+=($!)
slurmd -D -f "$SLURM_CONF" 2>>"$state/slurmd.log" &
started+=($!)
await sh -c "sinfo -h -N -o %t | grep -qx idle" || { show_logs; exit 1; }

section "a batch as a job array of shards"
# A task binds to the CPUs it asks for: fewer than the node's, so -j's
# default must come from the affinity mask, not the node.
cpus=$(srun --cpus-per-task=2 nproc)
[ "$cpus" -eq 2 ] || [ "$(nproc)" -lt 2 ] || { echo "== a task of 2 CPUs may run on $cpus"; exit 1; }
echo "== a task of --cpus-per-task=2 runs on $cpus of the node's $(nproc) CPUs"
# The README's job script, as it stands there: the first sh block after "A Slurm array job".
awk '/A Slurm array job/ {found = 1} found && /```sh/ {inside = 1; next} inside && /```/ {exit} inside {sub(/^  /, ""); print}' \
  "$repo/README.md" >mix.sbatch
grep -q 'SLURM_ARRAY_TASK_COUNT' mix.sbatch || { echo "== no job script found in the README"; exit 1; }
run_array() {
  local job
  job=$(sbatch --parsable --output="$state/shard-%a.out" mix.sbatch)
  # The array is done when no task of it is left in the queue; with
  # accounting off, each task's output says how it ended. On a node of two
  # CPUs the 16 tasks run one after another, each a few seconds apart as the
  # scheduler starts them.
  wait_seconds=300 await sh -c "[ -z \"\$(squeue -h -j $job 2>/dev/null)\" ]" || { show_logs; exit 1; }
}
run_array
same_as_reference
written=$(cat "$state"/shard-*.out | awk '{n += $1} END {print n}')
[ "$written" -eq 200 ] || { echo "== the shards wrote $written pairs, not 200"; cat "$state"/shard-*.out; exit 1; }
echo "== 16 shards wrote the 200 pairs as one process does"
run_array
for shard in $(seq 16); do
  grep -Eq '^0 written, 0 unmixed, 0 failed, [0-9]+ up to date$' "$state/shard-$shard.out" ||
    { echo "== the second run of shard $shard was not all up to date:"; cat "$state/shard-$shard.out"; exit 1; }
done
echo "== every pair up to date on the second run"

section "GNU parallel over ssh"
ssh_dir=$state/ssh
mkdir -m 700 "$ssh_dir"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/user_key"
cp "$ssh_dir/user_key.pub" "$ssh_dir/authorized_keys"
port=$(free_port)
cat >"$ssh_dir/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $ssh_dir/host_key
AuthorizedKeysFile $ssh_dir/authorized_keys
PidFile $ssh_dir/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
SetEnv PATH=$bin:/usr/local/bin:/usr/bin:/bin
CONF
mkdir -p /run/sshd  # sshd's privilege separation folder, which it will not make itself
"$(command -v sshd)" -D -e -f "$ssh_dir/sshd_config" 2>"$state/sshd.log" &
started+=($!)
cat >"$ssh_dir/config" <<CONF
Host node1 node2
  HostName 127.0.0.1
  Port $port
  IdentityFile $ssh_dir/user_key
  UserKnownHostsFile /dev/null
  StrictHostKeyChecking no
  LogLevel ERROR
CONF
await ssh -F "$ssh_dir/config" node1 true || { show_logs; exit 1; }
printf '1/ssh -F %s node1\n1/ssh -F %s node2\n' "$ssh_dir/config" "$ssh_dir/config" >hosts
rm -rf out  # made again by the batch
# The README's recipe.
parallel --sshloginfile hosts --workdir "$PWD" --jobs 1 \
  corvane batch --update --shard {}/4 pairs.tsv ::: 1 2 3 4
same_as_reference
echo "== parallel over ssh wrote the 200 pairs as one process does"

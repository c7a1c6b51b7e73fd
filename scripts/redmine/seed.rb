# SPDX-License-Identifier: MIT
# Seeds a freshly migrated Redmine with the known data set of the `redmine` tests. Runs under
# `rails runner`; writes ids and keys as KEY=VALUE lines to $SEED_OUT.
#
# Everything goes through the models, so journals, details, closed_on and watchers are what the
# web interface would have written. The history gets distinct, ordered timestamps starting three
# days before the seed.
require 'active_support/testing/time_helpers'
require 'zlib'
include ActiveSupport::Testing::TimeHelpers

out_path = ENV.fetch('SEED_OUT')
bulk = Integer(ENV.fetch('REDMINE_SEED_BULK', '0').presence || '0')
raise 'REDMINE_SEED_BULK must not be negative' if bulk.negative?

if User.find_by_login('carol')
  puts 'already seeded'
  exit 0
end

out = []
emit = ->(name, value) { out << "#{name}=#{value}" }

Redmine::DefaultData::Loader.load('en')

Setting.rest_api_enabled = '1'
Setting.text_formatting = 'common_mark'
Setting.login_required = '1'
Setting.default_language = 'en'
Setting.host_name = '127.0.0.1'
Setting.thumbnails_enabled = '1'
Setting.issue_group_assignment = '1'
# No mail: rendering notifications in background threads locks SQLite.
Setting.notified_events = []

@clock = (Time.now.utc - 3.days).beginning_of_hour
# Moves the clock on and runs the block at the new time.
def at(step = 20.minutes)
  @clock += step
  travel_to(@clock) { yield }
end

# --- users -----------------------------------------------------------------------------------
USERS = [
  # login, first, last, key, hide mail, time zone, locked
  ['admin', 'Redmine', 'Admin', 'ad00000000000000000000000000000000000001', true, nil, false],
  ['carol', 'Carol', 'Clark', 'ca20100000000000000000000000000000000002', true, 'Berlin', false],
  ['alice', 'Alice', 'Anders', 'a11ce00000000000000000000000000000000003', false, nil, false],
  ['bob', 'Bob', 'Brown', 'b0b0000000000000000000000000000000000004', false, nil, false],
  ['dave', 'Dave', 'Locked', 'da7e000000000000000000000000000000000005', false, nil, true],
].freeze

users = {}
USERS.each do |login, first, last, key, hide_mail, zone, locked|
  user = User.find_by_login(login) || User.new.tap { |u| u.login = login }
  user.firstname = first
  user.lastname = last
  user.mail = "#{login}@example.net"
  user.password = user.password_confirmation = "#{login}-secret"
  user.must_change_passwd = false
  user.language = 'en'
  user.admin = (login == 'admin')
  user.save!
  user.pref.hide_mail = hide_mail
  user.pref.time_zone = zone if zone
  user.pref.save!
  token = Token.find_by(user_id: user.id, action: 'api') || Token.create!(user: user, action: 'api')
  # Token makes its own value on create; the fixed key is written afterwards.
  token.update_columns(value: key)
  user.update_columns(status: User::STATUS_LOCKED) if locked
  users[login] = user
  up = login.upcase
  emit.call("REDMINE_#{up}_ID", user.id)
  emit.call("REDMINE_#{up}_LOGIN", login)
  emit.call("REDMINE_#{up}_PASSWORD", "#{login}-secret")
  emit.call("REDMINE_#{up}_KEY", key)
end
emit.call('REDMINE_USERS', USERS.map(&:first).join(','))
carol, alice, bob = users.values_at('carol', 'alice', 'bob')

group = Group.create!(lastname: 'Support Team')
group.users << carol
group.users << bob
emit.call('REDMINE_GROUP_ID', group.id)

# --- lookups ---------------------------------------------------------------------------------
trackers = Tracker.all.index_by(&:name)
statuses = IssueStatus.all.index_by(&:name)
priorities = IssuePriority.all.index_by(&:name)
bug, feature, support = trackers.values_at('Bug', 'Feature', 'Support')

# Activities: "Meeting" comes first and is marked default but inactive; "Development" is the
# active default. Redmine allows one default per type, so the second flag is written directly.
meeting = TimeEntryActivity.create!(name: 'Meeting', active: false)
meeting.update_columns(position: 0)
development = TimeEntryActivity.find_by!(name: 'Development')
development.update!(is_default: true)
meeting.update_columns(is_default: true)
TimeEntryActivity.order(:position).each_with_index { |a, i| a.update_columns(position: i + 1) }
emit.call('REDMINE_ACTIVITY_DEFAULT_ID', development.id)
emit.call('REDMINE_ACTIVITY_INACTIVE_DEFAULT_ID', meeting.id)

# The main user's role: work on tickets, log time, add notes and manage watchers; sees other
# people's private tickets only when involved.
member_role = Role.create!(
  name: 'Member',
  position: 4,
  issues_visibility: 'default',
  permissions: %i[
    view_issues add_issues edit_issues add_issue_notes edit_own_issue_notes view_private_notes
    set_notes_private manage_issue_relations manage_subtasks view_issue_watchers
    add_issue_watchers delete_issue_watchers log_time view_time_entries edit_own_time_entries
    save_queries view_calendar view_gantt
  ]
)
WorkflowRule.copy(nil, Role.find_by!(name: 'Developer'), nil, member_role)
emit.call('REDMINE_ROLE_MEMBER_ID', member_role.id)

customer = IssueCustomField.create!(
  name: 'Customer', field_format: 'string', is_for_all: true, visible: true,
  trackers: Tracker.all
)
emit.call('REDMINE_CUSTOM_FIELD_CUSTOMER_ID', customer.id)

# --- projects --------------------------------------------------------------------------------
def make_project(name, identifier, is_public, members)
  project = Project.new(name: name, identifier: identifier, is_public: is_public,
                        description: "#{name} project")
  project.enabled_module_names = %w[issue_tracking time_tracking calendar gantt]
  project.trackers = Tracker.sorted.to_a
  project.save!
  members.each do |principal, role_name|
    Member.create!(project: project, principal: principal, roles: [Role.find_by!(name: role_name)])
  end
  project
end

alpha = nil
beta = nil
gamma = nil
at do
  alpha = make_project('Alpha', 'alpha', true,
                       [[carol, 'Member'], [alice, 'Developer'], [bob, 'Reporter'],
                        [group, 'Reporter']])
  beta = make_project('Beta', 'beta', false,
                      [[carol, 'Member'], [alice, 'Manager'], [bob, 'Developer']])
  # A private project the main user is no member of.
  gamma = make_project('Gamma', 'gamma', false, [[alice, 'Manager']])
end
IssueCategory.create!(project: alpha, name: 'Backend')
IssueCategory.create!(project: alpha, name: 'Frontend')
version = Version.create!(project: alpha, name: '1.0', effective_date: Date.today + 14)
{ 'ALPHA' => alpha, 'BETA' => beta, 'GAMMA' => gamma }.each do |n, p|
  emit.call("REDMINE_PROJECT_#{n}_ID", p.id)
  emit.call("REDMINE_PROJECT_#{n}_IDENTIFIER", p.identifier)
end

# --- tickets ---------------------------------------------------------------------------------
issues = {}
def create_issue(name, issues, attrs)
  watchers = attrs.delete(:watchers) || []
  custom = attrs.delete(:custom) || {}
  issue = nil
  at do
    User.current = attrs[:author]
    issue = Issue.new(attrs.reverse_merge(priority: IssuePriority.default,
                                          status: IssueStatus.find_by!(name: 'New')))
    issue.custom_field_values = custom unless custom.empty?
    issue.save!
    watchers.each { |u| issue.add_watcher(u) }
  end
  issues[name] = issue
end

# One change, written as a journal by `user` at the next moment.
def change(issue, user, notes = nil, step = 20.minutes)
  at(step) do
    User.current = user
    fresh = Issue.find(issue.id)
    fresh.init_journal(user, notes)
    yield fresh if block_given?
    fresh.save!
  end
end

create_issue(:rich, issues,
             project: alpha, tracker: bug, author: bob, assigned_to: alice,
             subject: 'Login form rejects valid passwords',
             description: "Steps:\n1. Open the login form\n2. Enter a valid password\n\n" \
                          "The form says the password is wrong.",
             priority: priorities['High'], category: IssueCategory.find_by!(name: 'Backend'),
             fixed_version: version, start_date: Date.today - 3, estimated_hours: 4,
             custom: { customer.id => 'ACME Corp' })
create_issue(:blocked, issues,
             project: alpha, tracker: feature, author: alice, assigned_to: bob,
             subject: 'Dark mode for the settings page', watchers: [carol])
create_issue(:unassigned, issues,
             project: alpha, tracker: support, author: carol,
             subject: 'How do I export issues to CSV?',
             description: 'The export link is missing for me.', watchers: [alice])
create_issue(:parent, issues,
             project: alpha, tracker: feature, author: alice, assigned_to: carol,
             subject: 'Release 1.0', fixed_version: version, due_date: Date.today + 14)
create_issue(:child, issues,
             project: alpha, tracker: feature, author: carol, assigned_to: carol,
             subject: 'Write release notes', parent_issue_id: issues[:parent].id,
             fixed_version: version)
create_issue(:closed, issues,
             project: alpha, tracker: bug, author: bob, assigned_to: carol,
             subject: 'Crash when the window is resized')
create_issue(:private, issues,
             project: alpha, tracker: bug, author: bob, assigned_to: bob,
             subject: 'Private: security report', is_private: true)
create_issue(:beta, issues,
             project: beta, tracker: feature, author: alice, assigned_to: carol,
             subject: 'Beta: internal roadmap', priority: priorities['Urgent'],
             start_date: Date.today - 10, due_date: Date.today - 2)
create_issue(:group_assigned, issues,
             project: alpha, tracker: support, author: alice, assigned_to: group,
             subject: 'Printer queue stuck on the second floor')
create_issue(:watched_beta, issues,
             project: beta, tracker: bug, author: bob,
             subject: 'Beta: unassigned crash report', watchers: [carol])
create_issue(:unicode, issues,
             project: alpha, tracker: feature, author: alice, assigned_to: carol,
             subject: 'Unicode & Markdown: Grüße, naïve café ✓ 🚀 <b>not bold</b>',
             description: "# Heading\r\n\r\n**bold**, _italic_, `code` & <script>x</script>\r\n" \
                          "- item one\r\n- item two\r\n\r\n> quoted line")
create_issue(:resolved, issues,
             project: alpha, tracker: bug, author: carol, assigned_to: alice,
             subject: 'Wrong total in the time report')
create_issue(:rejected, issues,
             project: beta, tracker: feature, author: carol, assigned_to: carol,
             subject: 'Beta: export to spreadsheet')
create_issue(:hidden, issues,
             project: gamma, tracker: bug, author: alice, assigned_to: alice,
             subject: 'Gamma: members only')

# History of the rich ticket: assignee change, status change with a mention, an attachment,
# a private note, a progress change without notes, a custom field change.
change(issues[:rich], alice, 'This is yours, @carol.') { |i| i.assigned_to = carol }
change(issues[:rich], carol, 'Looking into it. @bob can you attach the server log?') do |i|
  i.status = statuses['In Progress']
end
# A small PNG so that thumbnails exist: 24 x 16 pixels, blue.
def png_bytes(width, height, rgb)
  chunk = lambda do |type, data|
    [data.bytesize].pack('N') + type + data + [Zlib.crc32(type + data)].pack('N')
  end
  rows = Array.new(height) { "\x00".b + rgb.pack('C3') * width }.join
  "\x89PNG\r\n\x1a\n".b + chunk.call('IHDR', [width, height, 8, 2, 0, 0, 0].pack('NNCCCCC')) +
    chunk.call('IDAT', Zlib::Deflate.deflate(rows)) + chunk.call('IEND', '')
end

log_file = nil
screenshot = nil
at do
  log_file = Attachment.create!(file: "12:00:01 login failed for user=jdoe\n" \
                                      "12:00:02 password check: hash mismatch\n",
                                filename: 'server.log', content_type: 'text/plain', author: bob)
  screenshot = Attachment.create!(file: png_bytes(24, 16, [40, 90, 200]),
                                  filename: 'screenshot.png', content_type: 'image/png',
                                  author: bob)
end
change(issues[:rich], bob, 'Here is the log from this morning.') do |i|
  i.save_attachments([{ 'token' => log_file.token, 'description' => 'Server log' },
                      { 'token' => screenshot.token }], bob)
end
change(issues[:rich], carol, 'Only for the team: the hash column is truncated.') do |i|
  i.private_notes = true
end
change(issues[:rich], carol) { |i| i.done_ratio = 30 }
change(issues[:rich], alice, 'The customer changed.') do |i|
  i.custom_field_values = { customer.id => 'Globex' }
end
emit.call('REDMINE_ATTACHMENT_LOG_ID', log_file.id)
emit.call('REDMINE_ATTACHMENT_IMAGE_ID', screenshot.id)

at do
  User.current = carol
  TimeEntry.create!(project: alpha, issue: issues[:rich], user: carol, author: carol, hours: 1.5,
                    activity: development, spent_on: Date.today - 1,
                    comments: 'Reproduced the failure')
end

# #rich blocks #blocked: a relation journal on both tickets.
relation = nil
at do
  User.current = carol
  from = Issue.find(issues[:rich].id)
  to = Issue.find(issues[:blocked].id)
  from.init_journal(carol)
  to.init_journal(carol)
  relation = IssueRelation.create!(issue_from: from, issue_to: to, relation_type: 'blocks')
end
emit.call('REDMINE_RELATION_ID', relation.id)

change(issues[:closed], carol, 'Fixed by the new layout code.') do |i|
  i.status = statuses['Closed']
end
change(issues[:beta], alice, 'Please update the roadmap, @carol.')
change(issues[:resolved], alice, 'Fixed the rounding.') { |i| i.status = statuses['Resolved'] }
change(issues[:rejected], alice, 'Out of scope for the beta.') do |i|
  i.status = statuses['Rejected']
end
change(issues[:unicode], carol, "> quoted reply\r\n\r\nThanks @alice, looks good: ✓") do |i|
  i.status = statuses['Feedback']
end
change(issues[:child], carol, "Draft ready.\nSecond line.")

# Bulk tickets for list and paging benchmarks.
if bulk.positive?
  step = [60, ((Time.now.utc - @clock - 1.hour) / bulk).floor].min.seconds
  bulk.times do |n|
    at(step) do
      User.current = alice
      Issue.create!(project: alpha, tracker: feature, author: alice, assigned_to: carol,
                    subject: format('Bulk ticket %04d', n + 1), priority: IssuePriority.default,
                    status: IssueStatus.find_by!(name: 'New'))
    end
  end
end
emit.call('REDMINE_SEED_BULK', bulk)

issues.each { |name, issue| emit.call("REDMINE_ISSUE_#{name.upcase}_ID", issue.id) }

File.write(out_path, out.join("\n") + "\n")
puts "seeded #{issues.size + bulk} tickets"

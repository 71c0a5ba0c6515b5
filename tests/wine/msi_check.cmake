# Reads the Windows installer's tables with msiinfo and checks them against
# what it is to install: the programs, the README and the alert rules in
# Program Files, the
# Start-menu entry for the window, the service a feature of its own that is
# off unless asked for, its settings plain strings from their properties,
# .csv offered under "Open with" and never made the window's, and the
# installed program's own steps where their files still are.
# -DMSI=<msi> -DMSIINFO=<msiinfo> -DVERSION=<version>

# The rows of a table, each a list of its fields (";" within a field is
# escaped); the three header lines dropped.
function(table name out)
  execute_process(COMMAND "${MSIINFO}" export "${MSI}" ${name}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msiinfo export ${name} failed: ${err}")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  list(SUBLIST lines 3 -1 lines)
  set(rows)
  foreach(line IN LISTS lines)
    string(REPLACE "\t" "|" line "${line}")
    list(APPEND rows "${line}")
  endforeach()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

set(failures)
function(expect what)
  set(failures "${failures}\n  ${what}" PARENT_SCOPE)
endfunction()

# A row of `rows` matching `pattern` (fields joined by |).
function(has rows pattern what)
  foreach(row IN LISTS rows)
    if(row MATCHES "${pattern}")
      return()
    endif()
  endforeach()
  set(failures "${failures}\n  ${what}: no row matches ${pattern}" PARENT_SCOPE)
endfunction()

table(Property properties)
has("${properties}" "^ProductVersion\\|${VERSION}$" "the version")
has("${properties}" "^ProductName\\|YKT7410 temperature reader$" "the name in Apps & features")
has("${properties}" "^ARPPRODUCTICON\\|" "the icon in Apps & features")
set(level 1)
foreach(row IN LISTS properties)
  if(row MATCHES "^INSTALLLEVEL\\|([0-9]+)$")
    set(level ${CMAKE_MATCH_1})
  endif()
endforeach()

# Feature|Parent|Title|Description|Display|Level|Directory|Attributes
table(Feature features)
has("${features}" "^Programs\\|\\|[^|]*\\|[^|]*\\|[0-9]*\\|1\\|" "the programs installed by default")
set(service_level)
foreach(row IN LISTS features)
  if(row MATCHES "^Service\\|Programs\\|[^|]*\\|[^|]*\\|[0-9]*\\|([0-9]+)\\|")
    set(service_level ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT service_level OR service_level LESS_EQUAL level)
  expect("the Service feature is off by default (level ${service_level}, INSTALLLEVEL ${level})")
endif()
table(FeatureComponents feature_components)
has("${feature_components}" "^Service\\|ServiceRegistration$" "the service's component in its feature")
foreach(row IN LISTS feature_components)
  if(row MATCHES "^Programs\\|ServiceRegistration$")
    expect("the service's component comes with the programs")
  endif()
endforeach()

# File|Component|FileName|FileSize|...: the names as "SHORT|long" or "long".
table(File files)
foreach(name IN ITEMS ykt7410-reader.exe ykt7410-read.exe README.txt ykt7410-rules.yml)
  has("${files}" "^[^|]*\\|[^|]*\\|([^|]*\\|)?${name}\\|" "the file ${name}")
endforeach()
# Directory|Parent|DefaultDir
table(Directory directories)
has("${directories}" "^INSTALLDIR\\|ProgramFiles64Folder\\|" "the programs in Program Files")

# Shortcut|Directory|Name|Component|Target|...
table(Shortcut shortcuts)
has("${shortcuts}" "^[^|]*\\|ProgramMenuFolder\\|[^|]*\\|[^|]*\\|\\[INSTALLDIR\\]ykt7410-reader\\.exe\\|"
  "the Start-menu entry for the window")

# ServiceInstall|Name|DisplayName|ServiceType|StartType|ErrorControl|
# LoadOrderGroup|Dependencies|StartName|Password|Arguments|Component
table(ServiceInstall services)
has("${services}" "^[^|]*\\|ykt7410-read\\|[^|]*\\|16\\|2\\|[^|]*\\|[^|]*\\|[^|]*\\|NT AUTHORITY\\\\LocalService\\|[^|]*\\|--service\\|ServiceRegistration"
  "the service, started at boot as LocalService with --service only")

# Registry|Root|Key|Name|Value|Component: each setting its property's value
# as a plain string (no # prefix: not a number, not REG_EXPAND_SZ).
table(Registry registry)
# And each kept across an upgrade: searched for in the Parameters key
# (AppSearch|Property|Signature_, RegLocator|Signature_|Root|Key|Name|Type),
# a property given saved before the search and put back after it.
table(AppSearch searches)
table(RegLocator locators)
table(InstallUISequence ui_sequence)
table(InstallExecuteSequence sequence)
foreach(setting IN ITEMS Port:PORT All:ALL_PORTS Interval:INTERVAL Format:FORMAT Output:OUTPUT
                         Textfile:TEXTFILE Serve:SERVE Low:LOW High:HIGH Hysteresis:HYSTERESIS
                         Limits:LIMITS OnAlarm:ON_ALARM)
  string(REPLACE ":" ";" pair "${setting}")
  list(GET pair 0 name)
  list(GET pair 1 property)
  has("${registry}" "^[^|]*\\|2\\|SYSTEM\\\\CurrentControlSet\\\\Services\\\\ykt7410-read\\\\Parameters\\|${name}\\|\\[${property}\\]\\|ServiceRegistration$"
    "the setting ${name} from ${property}")
  set(signature)
  foreach(row IN LISTS searches)
    if(row MATCHES "^${property}\\|([^|]+)$")
      set(signature ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT signature)
    expect("${property} is searched for at an upgrade")
  else()
    has("${locators}" "^${signature}\\|2\\|SYSTEM\\\\CurrentControlSet\\\\Services\\\\ykt7410-read\\\\Parameters\\|${name}\\|"
      "${property} read back from the setting ${name}")
  endif()
  foreach(rows IN ITEMS ui_sequence sequence)
    set(save)
    set(search)
    set(put_back)
    foreach(row IN LISTS ${rows})
      if(row MATCHES "^SaveGiven_${property}\\|${property}\\|([0-9]+)$")
        set(save ${CMAKE_MATCH_1})
      elseif(row MATCHES "^AppSearch\\|[^|]*\\|([0-9]+)$")
        set(search ${CMAKE_MATCH_1})
      elseif(row MATCHES "^PutBackGiven_${property}\\|GIVEN_${property}\\|([0-9]+)$")
        set(put_back ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(NOT save OR NOT search OR NOT put_back OR NOT save LESS search
       OR NOT put_back GREATER search)
      expect("${property} given saved (${save}) before AppSearch (${search}), put back (${put_back}) after it (${rows})")
    endif()
  endforeach()
endforeach()
has("${registry}" "\\|Software\\\\Classes\\\\\\.csv\\\\OpenWithProgids\\|YKT7410Reader\\.csv\\|"
  ".csv offered under Open with")
foreach(row IN LISTS registry)
  if(row MATCHES "\\|Software\\\\Classes\\\\\\.csv\\|\\|")
    expect("the installer makes itself the default for .csv: ${row}")
  endif()
endforeach()
has("${registry}" "\\|SYSTEM\\\\CurrentControlSet\\\\Services\\\\EventLog\\\\Application\\\\ykt7410-read\\|EventMessageFile\\|\\[#ServiceProgram\\]\\|ServiceRegistration$"
  "the Event Log source")

# CustomAction|Type|Source|Target: the installed program run from its file
# (type 18), deferred, as the system; sequenced where its files are.
table(CustomAction actions)
function(sequence_of action out)
  foreach(row IN LISTS sequence)
    if(row MATCHES "^${action}\\|[^|]*\\|([0-9]+)$")
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()
foreach(step IN ITEMS "CompleteService:--complete-installed-service:InstallServices:StartServices"
                      "ReleaseService:--release-installed-service:InstallInitialize:DeleteServices")
  string(REPLACE ":" ";" step "${step}")
  list(GET step 0 action)
  list(GET step 1 option)
  list(GET step 2 after)
  list(GET step 3 before)
  set(type)
  foreach(row IN LISTS actions)
    if(row MATCHES "^${action}\\|([0-9]+)\\|ServiceProgram\\|${option}(\\||$)")
      set(type ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT type)
    expect("${action} runs the installed program with ${option}")
    continue()
  endif()
  math(EXPR kind "${type} & 63")
  math(EXPR deferred "${type} & 1024")
  math(EXPR as_system "${type} & 2048")
  if(NOT kind EQUAL 18 OR NOT deferred OR NOT as_system)
    expect("${action} is a deferred FileKey action as the system (type ${type})")
  endif()
  sequence_of(${action} at)
  sequence_of(${after} from)
  sequence_of(${before} to)
  if(NOT at OR NOT from OR NOT to OR NOT at GREATER from OR NOT at LESS to)
    expect("${action} (${at}) runs between ${after} (${from}) and ${before} (${to})")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${MSI}:${failures}")
endif()

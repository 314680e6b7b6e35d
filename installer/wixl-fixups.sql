-- What brivel.wxs says but wixl 0.101 does not write, set in the built package by scripts/package
-- (msibuild -q, one statement per line; lines starting with "--" are comments).
--
-- Rollback actions: wixl drops Execute="rollback". 3393 = DLL in the Binary table (1) + return
-- ignored (64) + rollback (256) + in the script (1024) + no impersonation (2048).
UPDATE `CustomAction` SET `Type` = 3393 WHERE `Action` = 'RollbackUninstallService'
UPDATE `CustomAction` SET `Type` = 3393 WHERE `Action` = 'RollbackInstallService'
UPDATE `CustomAction` SET `Type` = 3393 WHERE `Action` = 'DropPreset'
-- The older version is removed inside the installation's transaction (after InstallInitialize), so
-- that a new version that fails leaves the old one installed, not nothing.
UPDATE `InstallExecuteSequence` SET `Sequence` = 1502 WHERE `Action` = 'RemoveExistingProducts'
-- The configuration properties reach the installation's elevated part also when it was started
-- without elevation (SchedulePreset then accepts them only from an administrator or SYSTEM).
UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;BRIVEL_SAME_VERSION;CONTROLLER;PORT;NETWORK;SECRET;VIP;PROTOCOL' WHERE `Property` = 'SecureCustomProperties'
